#include "ui/gui/lists/XTPReportViewEx.h"

#include <algorithm>
#include <functional>

#include <wx/listbox.h>
#include <wx/sizer.h>
#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif
#include <wx/menu.h>

#include "platform/ConfigStore.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/ReportGroupByStrip.h"
#include "ui/gui/lists/ReportRenderers.h"

namespace {

// A press of the left button on the rows, before the control's own handling: a list of rows opens
// and closes its headings there (event.m_clickCount 1 for a press, 2 for a double press). Handled
// (not skipped), it stops the control's own handling.
wxDEFINE_EVENT(EVT_REPORT_ROWS_PRESS, wxMouseEvent);

#ifdef __WXGTK__
gboolean OnRowsPress(GtkWidget* widget, GdkEventButton* event, wxDataViewCtrl* ctrl)
{
    if (event->button != 1 || event->window != gtk_tree_view_get_bin_window(GTK_TREE_VIEW(widget)) ||
        (event->type != GDK_BUTTON_PRESS && event->type != GDK_2BUTTON_PRESS))
        return FALSE;
    wxMouseEvent press(EVT_REPORT_ROWS_PRESS);
    press.SetPosition(wxPoint(static_cast<int>(event->x), static_cast<int>(event->y)));
    press.m_clickCount = event->type == GDK_2BUTTON_PRESS ? 2 : 1;
    press.SetEventObject(ctrl);
    return ctrl->ProcessWindowEvent(press) ? TRUE : FALSE;
}

// A press on a column's header: the column a drag of the header would carry.
gboolean OnHeaderButtonPress(GtkWidget* button, GdkEventButton* event, CXTPReportViewEx* view)
{
    CXTPReportControlEx* ctrl = view->GetReportCtrl();
    if (event->button != 1 || event->type != GDK_BUTTON_PRESS || !ctrl)
        return FALSE;
    for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i)
        if (gtk_tree_view_column_get_button(GTK_TREE_VIEW_COLUMN(ctrl->GetColumn(i)->GetGtkHandle())) == button)
            view->OnHeaderPressed(CXTPReportViewEx::ItemIndexOf(ctrl->GetColumn(i)));
    return FALSE;
}

// A column's "width" changed (it is notified at every layout, changed or not).
void OnColumnWidthNotify(GtkTreeViewColumn* handle, GParamSpec*, CXTPReportViewEx* view)
{
    if (CXTPReportControlEx* ctrl = view->GetReportCtrl())
        for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i)
            if (ctrl->GetColumn(i)->GetGtkHandle() == reinterpret_cast<GtkWidget*>(handle))
                view->OnColumnWidth(ctrl->GetColumn(i));
}

// The tip of a cell of the rows (GTK asks as the pointer rests on a cell, or for the focused row on
// Ctrl+F1): what the cell gives a person to read (SReportCell::toolTip), shown over that cell alone.
gboolean OnRowsQueryTooltip(GtkWidget* widget, gint x, gint y, gboolean keyboard, GtkTooltip* tooltip,
                            CXTPReportViewEx* view)
{
    CXTPReportControlEx* ctrl = view->GetReportCtrl();
    if (!ctrl)
        return FALSE;
    GtkTreeView* tree = GTK_TREE_VIEW(widget);
    GtkTreePath* path = nullptr;
    GtkTreeViewColumn* handle = nullptr;
    wxDataViewItem item;
    wxDataViewColumn* column = nullptr;
    if (keyboard) {
        // The focused row's first cell with a tip (the keys move between rows, not cells).
        gtk_tree_view_get_cursor(tree, &path, nullptr);
        item = ctrl->GetCurrentItem();
        for (unsigned i = 0; i < ctrl->GetColumnCount() && !column; ++i)
            if (!view->ToolTipOf(item, ctrl->GetColumn(i)).empty())
                column = ctrl->GetColumn(i);
        if (column)
            handle = GTK_TREE_VIEW_COLUMN(column->GetGtkHandle());
    } else {
        int binX = x, binY = y;
        gtk_tree_view_convert_widget_to_bin_window_coords(tree, x, y, &binX, &binY);
        if (binY >= 0)
            gtk_tree_view_get_path_at_pos(tree, binX, binY, &path, &handle, nullptr, nullptr);
        // The hit test takes the tree view's own coordinates, headers included.
        if (path)
            ctrl->HitTest(wxPoint(x, y), item, column);
    }
    const std::string tip = path ? view->ToolTipOf(item, column) : std::string();
    if (!tip.empty()) {
        gtk_tooltip_set_text(tooltip, tip.c_str());
        gtk_tree_view_set_tooltip_cell(tree, tooltip, path, handle, nullptr);
    }
    if (path)
        gtk_tree_path_free(path);
    return tip.empty() ? FALSE : TRUE;
}

// Stops following the columns' widths.
void UnwatchColumnWidths(wxDataViewCtrl* ctrl, CXTPReportViewEx* view)
{
    for (unsigned i = 0; i < ctrl->GetColumnCount(); ++i)
        g_signal_handlers_disconnect_by_func(ctrl->GetColumn(i)->GetGtkHandle(),
                                             reinterpret_cast<gpointer>(OnColumnWidthNotify), view);
}
#endif

} // namespace

CXTPReportControlEx::CXTPReportControlEx(wxWindow* parent, long style)
    : wxDataViewCtrl(parent, 100, wxDefaultPosition, wxDefaultSize, style)
{
}

CXTPReportViewEx::CXTPReportViewEx() = default;

CXTPReportViewEx::~CXTPReportViewEx()
{
    // The derived list has closed the report already (its rows are gone by now).
    wxASSERT(!m_ctrl);
    if (m_ctrl)
        m_ctrl->AssociateModel(nullptr);
    DestroyViewWindow();
}

void CXTPReportViewEx::CloseReport()
{
    LetGoOfReport();
    // The control's handlers reach the view: it goes while the derived list is whole.
    DestroyViewWindow();
}

void CXTPReportViewEx::LetGoOfReport()
{
    if (!m_ctrl)
        return;
    if (!m_layoutName.empty())
        SaveLayout(m_layoutName);
#ifdef __WXGTK__
    // Nor this view.
    if (m_groupStrip) {
        for (unsigned i = 0; i < m_ctrl->GetColumnCount(); ++i)
            if (GtkWidget* button = gtk_tree_view_column_get_button(GTK_TREE_VIEW_COLUMN(m_ctrl->GetColumn(i)->GetGtkHandle())))
                g_signal_handlers_disconnect_by_data(button, this);
        g_signal_handlers_disconnect_by_data(m_ctrl->GtkGetTreeView(), this);
    }
    UnwatchColumnWidths(m_ctrl, this);
    g_signal_handlers_disconnect_by_func(m_ctrl->GtkGetTreeView(), reinterpret_cast<gpointer>(OnRowsQueryTooltip), this);
#endif
    // The control may outlive the view by a moment (its parent destroys it): it must not reach the
    // rows any more.
    m_ctrl->AssociateModel(nullptr);
    m_ctrl = nullptr;
}

wxWindow* CXTPReportViewEx::CreateViewWindow(wxWindow* parent)
{
    long style = wxDV_MULTIPLE | wxDV_ROW_LINES;
    if (HasPreviewLines())
        style |= wxDV_VARIABLE_LINE_HEIGHT;
    // A list with a group-by box: the box (hidden at first) above the control, in a window of their own.
    wxWindow* window = nullptr;
    if (HasGroupByBox()) {
        window = new wxPanel(parent, wxID_ANY);
        m_groupStrip = new CReportGroupByStrip(window);
        m_groupStrip->Hide();
        m_groupStrip->onMove = [this](int itemIndex, int position) {
            m_layoutBeforeDrag = GetCurrentLayout();
            Regroup(DropGroupColumn(m_columns, m_groupsOrder, itemIndex, position));
        };
        m_groupStrip->onRemove = [this](int itemIndex) {
            m_layoutBeforeDrag = GetCurrentLayout();
            Regroup(RemoveGroupColumn(m_groupsOrder, itemIndex));
        };
    }
    m_ctrl = new CXTPReportControlEx(window ? window : parent, style);
    if (window) {
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(m_groupStrip, 0, wxEXPAND);
        sizer->Add(m_ctrl, 1, wxEXPAND);
        window->SetSizer(sizer);
    }
    m_columns = GetColumns();
    int columnCount = 0;
    for (const SReportColumnDef& def : m_columns)
        columnCount = std::max(columnCount, def.itemIndex + 1);
    m_model = new CReportDataModel(GetReportTable(), static_cast<unsigned>(columnCount), UsesFlatRows());
    // The rows follow the control's sort column.
    m_model->SetSortSource([this]() -> std::pair<int, bool> {
        const wxDataViewColumn* sort = m_ctrl ? m_ctrl->GetSortingColumn() : nullptr;
        if (!sort)
            return {-1, true};
        return {ItemIndexOf(sort), sort->IsSortOrderAscending()};
    });
#ifdef __WXGTK__
    if (!m_model->IsFlat())
        m_model->SetSiblingsSource([this](const wxDataViewItem& item) { return SiblingsOf(item); });
#endif
    if (m_model->IsFlat()) {
        // A start-over of the rows, and a row that moves, keep the selection and the focused row.
        m_model->SetRenewHandler([this](bool before) { KeepRowsState(before); });
        m_model->SetMoveHandler([this](const wxDataViewItem& item, bool before) { KeepMovingRow(item, before); });
#ifdef __WXGTK__
        m_model->SetReorderHandler([this](const std::vector<int>& order) {
            GtkTreeModel* rows = m_ctrl ? gtk_tree_view_get_model(GTK_TREE_VIEW(m_ctrl->GtkGetTreeView())) : nullptr;
            if (!rows || order.empty())
                return false;
            GtkTreePath* top = gtk_tree_path_new();
            gtk_tree_model_rows_reordered(rows, top, nullptr, const_cast<gint*>(order.data()));
            gtk_tree_path_free(top);
            return true;
        });
#endif
    }
    m_model->SetLeavingHandler([this](const CReportDataModel::ItemTest& goes) { MoveFocusOff(goes); });
    m_ctrl->AssociateModel(m_model.get());
    if (const wxColour shade = GetOddRowColour(); shade.IsOk()) {
        m_model->SetOddRowColour(shade, [this] { return GetRowsInOrder(); });
        auto reordered = [this](wxDataViewEvent& event) {
            m_model->RowOrderChanged();
            m_ctrl->Refresh();
            event.Skip();
        };
        m_ctrl->Bind(wxEVT_DATAVIEW_COLUMN_SORTED, reordered);
        m_ctrl->Bind(wxEVT_DATAVIEW_ITEM_EXPANDED, reordered);
        m_ctrl->Bind(wxEVT_DATAVIEW_ITEM_COLLAPSED, reordered);
    }

    m_layoutName = GetLayoutName();
    if (!m_layoutName.empty())
        LoadLayout(m_layoutName);
    else
        ApplyLayout(DefaultReportLayout(m_columns, GetDefaultSort(), GetDefaultGroups()));

    m_ctrl->Bind(wxEVT_DATAVIEW_ITEM_ACTIVATED, [this](wxDataViewEvent& event) {
        if (CReportRecord* record = m_model->RecordOf(event.GetItem()))
            OnReportActivate(record, ItemIndexOf(event.GetDataViewColumn()));
    });
    m_ctrl->Bind(wxEVT_DATAVIEW_ITEM_CONTEXT_MENU, [this](wxDataViewEvent& event) {
        wxPoint point = event.GetPosition();
        if (point == wxDefaultPosition)
            point = m_ctrl->ScreenToClient(wxGetMousePosition());
        // The menu's commands act on the focused row and the selection: the row under the pointer
        // becomes the focused one (selected alone, unless it is part of the selection already). The
        // control itself leaves both where they were on a right click.
        if (const wxDataViewItem item = event.GetItem(); item.IsOk()) {
            if (!m_ctrl->IsSelected(item)) {
                m_ctrl->UnselectAll();
                m_ctrl->Select(item);
            }
            m_ctrl->SetCurrentItem(item);
        }
        OnReportContextMenu(m_model->RecordOf(event.GetItem()), point);
    });
    m_ctrl->Bind(wxEVT_DATAVIEW_ITEM_EXPANDING, [this](wxDataViewEvent& event) {
        if (CReportRecord* record = m_model->RecordOf(event.GetItem()))
            OnReportExpanding(record);
    });
    m_ctrl->Bind(wxEVT_DATAVIEW_ITEM_BEGIN_DRAG, [this](wxDataViewEvent& event) {
        CReportRecord* record = m_model->RecordOf(event.GetItem());
        // The drag is ours (a media drag source), not the control's.
        event.Veto();
        if (record)
            m_ctrl->CallAfter([this, record] {
                if (GetReportTable().Contains(record))
                    OnReportBeginDrag(record);
            });
    });
    // Headings the user closes stay closed when the rows are rebuilt.
    m_ctrl->Bind(wxEVT_DATAVIEW_ITEM_COLLAPSED, [this](wxDataViewEvent& event) {
        if (!m_restoring && m_model->IsGroupHeading(event.GetItem()))
            m_model->SetGroupOpen(event.GetItem(), false);
        event.Skip();
    });
    m_ctrl->Bind(wxEVT_DATAVIEW_ITEM_EXPANDED, [this](wxDataViewEvent& event) {
        if (!m_restoring && m_model->IsGroupHeading(event.GetItem()))
            m_model->SetGroupOpen(event.GetItem(), true);
        event.Skip();
    });
    // A list of rows puts them in the order of the column the user sorts by, and opens and closes
    // its headings itself.
    m_ctrl->Bind(wxEVT_DATAVIEW_COLUMN_SORTED, [this](wxDataViewEvent& event) {
        if (m_model->IsFlat())
            m_model->UpdateRows();
        event.Skip();
    });
    if (m_model->IsFlat()) {
        // A press on a heading's expander opens or closes it (the second press of a double click
        // does nothing more), and the row is not selected for it.
        m_ctrl->Bind(EVT_REPORT_ROWS_PRESS, [this](wxMouseEvent& event) {
            if (!OnExpanderClick(event.GetPosition(), event.GetClickCount() == 1))
                event.Skip();
        });
#ifdef __WXGTK__
        g_signal_connect(m_ctrl->GtkGetTreeView(), "button-press-event", G_CALLBACK(OnRowsPress), m_ctrl);
#endif
    }
    m_ctrl->Bind(wxEVT_DATAVIEW_COLUMN_HEADER_RIGHT_CLICK, &CXTPReportViewEx::OnHeaderRightClick, this);
    m_ctrl->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (!OnHeadingKey(event) && !OnReportKey(event))
            event.Skip();
    });
    // Clicks on cells: the column under the pointer at the button's release.
    auto onClick = [this](wxMouseEvent& event) {
        event.Skip();
        wxDataViewItem item;
        wxDataViewColumn* column = nullptr;
        m_ctrl->HitTest(ClickPoint(event.GetPosition()), item, column);
        CReportRecord* record = m_model->RecordOf(item);
        const int index = ItemIndexOf(column);
        // The status cells report their own clicks (activation) so they are not counted twice.
        if (record && index >= 0 && !dynamic_cast<CStatusCellRenderer*>(column->GetRenderer()))
            m_ctrl->CallAfter([this, record, index] {
                if (GetReportTable().Contains(record))
                    OnReportClick(record, index);
            });
    };
    m_ctrl->GetMainWindow()->Bind(wxEVT_LEFT_UP, onClick);
#ifdef __WXGTK__
    // Cells with a tip show it while the pointer rests on them.
    gtk_widget_set_has_tooltip(m_ctrl->GtkGetTreeView(), TRUE);
    g_signal_connect(m_ctrl->GtkGetTreeView(), "query-tooltip", G_CALLBACK(OnRowsQueryTooltip), this);
#endif
    m_ctrl->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == m_ctrl)
            LetGoOfReport();
        event.Skip();
    });
    if (m_groupStrip)
        WatchHeaderDrags();
    OnReportCreated();
    return window ? window : m_ctrl;
}

wxPoint CXTPReportViewEx::ClickPoint(const wxPoint& position) const
{
#ifdef __WXGTK__
    // The pointer's events come from the rows' own window, below the column headers; the hit test
    // takes the control's coordinates, headers included.
    int x = position.x, y = position.y;
    gtk_tree_view_convert_bin_window_to_widget_coords(GTK_TREE_VIEW(m_ctrl->GtkGetTreeView()), position.x, position.y,
                                                      &x, &y);
    return {x, y};
#else
    return position;
#endif
}

std::string CXTPReportViewEx::ToolTipOf(const wxDataViewItem& item, const wxDataViewColumn* column) const
{
    const CReportRecord* record = m_model ? m_model->RecordOf(item) : nullptr;
    return record && column ? record->GetCell(ItemIndexOf(column)).toolTip : std::string();
}

int CXTPReportViewEx::ItemIndexOf(const wxDataViewColumn* column)
{
    return column ? static_cast<int>(column->GetModelColumn()) : -1;
}

CReportCellRenderer* CXTPReportViewEx::CreateRenderer(const SReportColumnDef& column)
{
    CReportCellRenderer* renderer = MakeCellRenderer(column.kind);
    if (auto* status = dynamic_cast<CStatusCellRenderer*>(renderer))
        status->onClick = [this](const wxDataViewItem& item, unsigned col) {
            CReportRecord* record = m_model->RecordOf(item);
            if (!record)
                return;
            // After the control finished its own handling of the click.
            m_ctrl->CallAfter([this, record, col] {
                if (GetReportTable().Contains(record))
                    OnReportClick(record, static_cast<int>(col));
            });
        };
    return renderer;
}

void CXTPReportViewEx::BuildColumns(const SReportLayout& layout)
{
#ifdef __WXGTK__
    UnwatchColumnWidths(m_ctrl, this);
#endif
    m_ctrl->ClearColumns();
    m_measuredWidths.clear();
    // The column that takes the spare width: the list's own while it is shown, else the first shown
    // auto-sized one.
    int fill = -1;
    for (const SReportColumnState& state : layout.columns)
        if (state.visible && state.itemIndex == GetSpareWidthColumn())
            fill = state.itemIndex;
    for (const SReportColumnState& state : layout.columns)
        if (fill < 0 && state.visible && state.autoSize)
            fill = state.itemIndex;
    for (const SReportColumnState& state : layout.columns) {
        auto def = std::find_if(m_columns.begin(), m_columns.end(),
                                [&](const SReportColumnDef& d) { return d.itemIndex == state.itemIndex; });
        if (def == m_columns.end())
            continue;
        const wxAlignment align = state.align == EReportAlign::Center  ? wxALIGN_CENTER
                                  : state.align == EReportAlign::Right ? wxALIGN_RIGHT
                                                                       : wxALIGN_LEFT;
        int flags = wxDATAVIEW_COL_RESIZABLE | wxDATAVIEW_COL_REORDERABLE;
        if (def->sortable)
            flags |= wxDATAVIEW_COL_SORTABLE;
        if (!state.visible)
            flags |= wxDATAVIEW_COL_HIDDEN;
        CReportCellRenderer* renderer = CreateRenderer(*def);
        // Rows with previews are tall: their cells keep to the row's first line.
        renderer->SetAlignment(align | (HasPreviewLines() ? wxALIGN_TOP : wxALIGN_CENTER_VERTICAL));
        const int width = m_ctrl->FromDIP(std::max(state.width, 16));
        auto* column = new wxDataViewColumn(wxString::FromUTF8(def->title), renderer, static_cast<unsigned>(def->itemIndex),
                                            width, align, flags);
        column->SetMinWidth(m_ctrl->FromDIP(16));
        m_ctrl->AppendColumn(column);
#ifdef __WXGTK__
        if (m_groupStrip)
            if (GtkWidget* button = gtk_tree_view_column_get_button(GTK_TREE_VIEW_COLUMN(column->GetGtkHandle())))
                g_signal_connect(button, "button-press-event", G_CALLBACK(OnHeaderButtonPress), this);
#endif
#ifdef __WXGTK__
        // A heading shows its title whole: the column is at least as wide as its header button asks
        // for (the title in the header's font, its padding and the sort arrow's room).
        if (GtkWidget* button = gtk_tree_view_column_get_button(GTK_TREE_VIEW_COLUMN(column->GetGtkHandle()))) {
            auto* gtkColumn = GTK_TREE_VIEW_COLUMN(column->GetGtkHandle());
            const gboolean arrow = gtk_tree_view_column_get_sort_indicator(gtkColumn);
            gtk_tree_view_column_set_sort_indicator(gtkColumn, TRUE);
            int minimum = 0, natural = 0;
            gtk_widget_get_preferred_width(button, &minimum, &natural);
            gtk_tree_view_column_set_sort_indicator(gtkColumn, arrow);
            if (natural > width)
                column->SetWidth(natural);
        }
        // One column takes the spare width (else the last one would).
        if (state.itemIndex == fill)
            gtk_tree_view_column_set_expand(GTK_TREE_VIEW_COLUMN(column->GetGtkHandle()), TRUE);
        if (RowHeightsFollowWidths())
            g_signal_connect(column->GetGtkHandle(), "notify::width", G_CALLBACK(OnColumnWidthNotify), this);
#endif
    }
    m_model->SetCaptionColumn(GetExpanderColumn());
    m_model->SetExpanderColumn(FlatExpanderColumn(), !layout.groupsOrder.empty() || GetExpanderColumn() >= 0);
    for (unsigned i = 0; i < m_ctrl->GetColumnCount() && GetExpanderColumn() >= 0; ++i)
        if (ItemIndexOf(m_ctrl->GetColumn(i)) == GetExpanderColumn())
            m_ctrl->SetExpanderColumn(m_ctrl->GetColumn(i));
    // The first sort column sorts the control; the others break its ties (the model's compare).
    for (const SReportSort& sort : layout.sortOrder) {
        for (unsigned i = 0; i < m_ctrl->GetColumnCount(); ++i) {
            wxDataViewColumn* column = m_ctrl->GetColumn(i);
            if (ItemIndexOf(column) == sort.itemIndex) {
                column->SetSortOrder(sort.increasing);
                break;
            }
        }
        break;
    }
}

void CXTPReportViewEx::ApplyLayout(const SReportLayout& layout)
{
    if (!m_ctrl)
        return;
    GetReportTable().SetSortOrder(layout.sortOrder);
    BuildColumns(layout);
    // The group-by box is shown for the life of the window only: a stored layout leaves it as it is.
    m_groupsOrder = layout.groupsOrder;
    m_model->SetGroupColumns(layout.groupsOrder);
#ifdef __WXGTK__
    // Room for expanders only while the rows are grouped or may have child rows.
    gtk_tree_view_set_show_expanders(GTK_TREE_VIEW(m_ctrl->GtkGetTreeView()),
                                     m_model->GetGroupColumn() >= 0 || GetExpanderColumn() >= 0);
#endif
    // A tree's headings open once the control has its rows (but those the user closed).
    if (m_model->GetGroupColumn() >= 0 && !m_model->IsFlat())
        m_ctrl->CallAfter([this] {
            if (m_ctrl)
                RestoreExpansion();
        });
    FillColumnChooser();
    UpdateGroupByStrip();
}

SReportLayout CXTPReportViewEx::GetCurrentLayout() const
{
    SReportLayout layout;
    std::vector<std::pair<int, wxDataViewColumn*>> shown;
    for (unsigned i = 0; i < m_ctrl->GetColumnCount(); ++i) {
        wxDataViewColumn* column = m_ctrl->GetColumn(i);
        shown.emplace_back(m_ctrl->GetColumnPosition(column), column);
    }
    std::stable_sort(shown.begin(), shown.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [position, column] : shown) {
        const int index = ItemIndexOf(column);
        auto def = std::find_if(m_columns.begin(), m_columns.end(),
                                [&](const SReportColumnDef& d) { return d.itemIndex == index; });
        SReportColumnState state;
        state.itemIndex = index;
        state.visible = !column->IsHidden();
        const int align = column->GetAlignment();
        state.align = (align & wxALIGN_CENTER_HORIZONTAL) ? EReportAlign::Center
                      : (align & wxALIGN_RIGHT)           ? EReportAlign::Right
                                                          : EReportAlign::Left;
        int width = column->GetWidth();
#ifdef __WXGTK__
        // A column not drawn yet (its pane closed) reports no width: the width it was given counts.
        // So does the width of the column that takes the spare width, without the spare width, which
        // is the pane's and would keep the column from narrowing with the pane after a restart.
        auto* gtkColumn = GTK_TREE_VIEW_COLUMN(column->GetGtkHandle());
        if (width <= 1 || (gtk_tree_view_column_get_expand(gtkColumn) && gtk_tree_view_column_get_fixed_width(gtkColumn) > 0))
            width = gtk_tree_view_column_get_fixed_width(gtkColumn);
#endif
        state.width = width > 0 ? m_ctrl->ToDIP(width) : (def != m_columns.end() ? def->width : 60);
        state.autoSize = def != m_columns.end() && def->autoSize;
        state.sortIncreasing = !column->IsSortKey() || column->IsSortOrderAscending();
        layout.columns.push_back(state);
        if (column->IsSortKey())
            layout.sortOrder.insert(layout.sortOrder.begin(), {index, column->IsSortOrderAscending()});
    }
    if (layout.sortOrder.empty())
        layout.sortOrder = GetReportTable().GetSortOrder();
    else // the table's further sort columns follow the control's one
        for (const SReportSort& sort : GetReportTable().GetSortOrder())
            if (sort.itemIndex != layout.sortOrder.front().itemIndex)
                layout.sortOrder.push_back(sort);
    layout.groupsOrder = m_groupsOrder;
    layout.showGroupBox = m_groupBox.IsShown();
    return layout;
}

void CXTPReportViewEx::LoadLayout(const std::string& layoutName)
{
    ApplyLayout(LoadReportLayout(CConfigStore::Instance(), layoutName, m_columns, GetDefaultSort(), GetDefaultGroups()));
}

void CXTPReportViewEx::SaveLayout(const std::string& layoutName) const
{
    if (m_ctrl && m_model)
        SaveReportLayout(CConfigStore::Instance(), layoutName, GetCurrentLayout());
}

void CXTPReportViewEx::SetGroupColumn(int itemIndex)
{
    if (!m_ctrl)
        return;
    SReportLayout layout = GetCurrentLayout();
    layout.groupsOrder.clear();
    if (itemIndex >= 0)
        layout.groupsOrder.push_back(itemIndex);
    ApplyLayout(layout);
}

void CXTPReportViewEx::SetGroupColumns(const std::vector<int>& itemIndexes)
{
    if (!m_ctrl)
        return;
    SReportLayout layout = GetCurrentLayout();
    layout.groupsOrder = itemIndexes;
    ApplyLayout(layout);
}

void CXTPReportViewEx::UpdateGroupByStrip()
{
    if (!m_groupStrip)
        return;
    std::vector<std::pair<int, std::string>> shown;
    for (int itemIndex : m_groupsOrder)
        for (const SReportColumnDef& def : m_columns)
            if (def.itemIndex == itemIndex)
                shown.emplace_back(itemIndex, def.title);
    m_groupStrip->SetColumns(std::move(shown));
}

void CXTPReportViewEx::ToggleGroupByBox()
{
    if (!m_groupStrip || !m_ctrl)
        return;
    const bool closeAll = m_groupBox.Toggle();
    m_groupStrip->Show(m_groupBox.IsShown());
    m_groupStrip->GetParent()->Layout();
    if (closeAll)
        ExpandAllGroups(false);
}

void CXTPReportViewEx::Regroup(std::vector<int> groups)
{
    if (!m_ctrl || groups == m_groupsOrder)
        return;
    // The columns as they were before the drag (the header's own drag may have moved the column).
    SReportLayout layout = m_layoutBeforeDrag.columns.empty() ? GetCurrentLayout() : m_layoutBeforeDrag;
    layout.groupsOrder = std::move(groups);
    m_layoutBeforeDrag = {};
    ApplyLayout(layout);
    Repopulate();
}

bool CXTPReportViewEx::DropHeaderOnGroupBox(int itemIndex, const wxPoint& screen)
{
    if (!m_groupStrip || !m_groupBox.IsShown())
        return false;
    m_groupStrip->ShowDropMark(-1);
    const int position = m_groupStrip->DropPosition(screen);
    if (position < 0)
        return false;
    std::vector<int> groups = DropGroupColumn(m_columns, m_groupsOrder, itemIndex, position);
    if (groups == m_groupsOrder && !m_layoutBeforeDrag.columns.empty()) {
        // Not grouped by it: the columns as they were all the same (the header's drag may have moved it).
        SReportLayout layout = std::exchange(m_layoutBeforeDrag, {});
        layout.groupsOrder = m_groupsOrder;
        if (layout.columns != GetCurrentLayout().columns)
            ApplyLayout(layout);
        return true;
    }
    Regroup(std::move(groups));
    return true;
}

void CXTPReportViewEx::WatchHeaderDrags()
{
#ifdef __WXGTK__
    // A header's drag runs in the tree view: the press on a header names the column, the pointer's
    // moves over the box mark where it would land, and the release on the box regroups the rows
    // (after the tree view has ended its drag).
    GtkWidget* tree = m_ctrl->GtkGetTreeView();
    g_signal_connect(tree, "motion-notify-event", G_CALLBACK(+[](GtkWidget*, GdkEventMotion* event, gpointer data) {
                         static_cast<CXTPReportViewEx*>(data)->OnHeaderDragMotion(
                             wxPoint(static_cast<int>(event->x_root), static_cast<int>(event->y_root)));
                         return FALSE;
                     }),
                     this);
    g_signal_connect(tree, "button-release-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer data) {
                         if (event->button == 1)
                             static_cast<CXTPReportViewEx*>(data)->OnHeaderDragEnd(
                                 wxPoint(static_cast<int>(event->x_root), static_cast<int>(event->y_root)));
                         return FALSE;
                     }),
                     this);
#endif
}

void CXTPReportViewEx::OnHeaderPressed(int itemIndex)
{
    m_draggedHeader = itemIndex;
    m_layoutBeforeDrag = GetCurrentLayout();
}

void CXTPReportViewEx::OnHeaderDragMotion(const wxPoint& screen)
{
    if (m_draggedHeader < 0 || !m_groupStrip || !m_groupBox.IsShown())
        return;
    m_groupStrip->ShowDropMark(CanGroupByColumn(m_columns, m_draggedHeader) ? m_groupStrip->DropPosition(screen) : -1);
}

void CXTPReportViewEx::OnHeaderDragEnd(const wxPoint& screen)
{
    const int column = std::exchange(m_draggedHeader, -1);
    if (column < 0 || !m_groupStrip)
        return;
    m_groupStrip->ShowDropMark(-1);
    if (m_groupStrip->DropPosition(screen) < 0) {
        m_layoutBeforeDrag = {};
        return;
    }
    // Once the tree view has ended the drag (it rebuilds nothing then).
    m_ctrl->CallAfter([this, column, screen] {
        if (m_ctrl)
            DropHeaderOnGroupBox(column, screen);
    });
}

void CXTPReportViewEx::RestoreExpansion()
{
    if (!m_ctrl || m_model->GetGroupColumn() < 0 || m_model->IsFlat())
        return;
    m_restoring = true;
    std::function<void(const wxDataViewItem&)> walk = [&](const wxDataViewItem& parent) {
        wxDataViewItemArray children;
        m_model->GetChildren(parent, children);
        for (const wxDataViewItem& child : children)
            if (m_model->IsGroupHeading(child) && m_model->IsGroupOpen(m_model->GroupKey(child))) {
                m_ctrl->Expand(child);
                walk(child);
            }
    };
    walk(wxDataViewItem());
    m_restoring = false;
}

void CXTPReportViewEx::ExpandAllGroups(bool expand)
{
    if (!m_ctrl)
        return;
    m_model->SetAllGroupsOpen(expand);
    if (m_model->IsFlat())
        return;
    // Outer headings first when expanding (an inner row exists only under an open heading), inner
    // ones first when collapsing.
    m_restoring = true;
    std::function<void(const wxDataViewItem&)> walk = [&](const wxDataViewItem& parent) {
        wxDataViewItemArray children;
        m_model->GetChildren(parent, children);
        for (const wxDataViewItem& child : children) {
            if (!m_model->IsGroupHeading(child))
                continue;
            if (expand)
                m_ctrl->Expand(child);
            walk(child);
            if (!expand)
                m_ctrl->Collapse(child);
        }
    };
    walk(wxDataViewItem());
    m_restoring = false;
}

void CXTPReportViewEx::ExpandGroup(const wxDataViewItem& heading, bool expand)
{
    if (!m_ctrl || !m_model->IsGroupHeading(heading))
        return;
    if (m_model->IsFlat())
        m_model->SetGroupOpen(heading, expand);
    else if (expand)
        m_ctrl->Expand(heading);
    else
        m_ctrl->Collapse(heading);
}

bool CXTPReportViewEx::IsGroupExpanded(const wxDataViewItem& heading) const
{
    if (!m_ctrl || !m_model->IsGroupHeading(heading))
        return false;
    return m_model->IsFlat() ? m_model->IsGroupOpen(m_model->GroupKey(heading)) : m_ctrl->IsExpanded(heading);
}

int CXTPReportViewEx::FlatExpanderColumn() const
{
    if (GetExpanderColumn() >= 0)
        return GetExpanderColumn();
    // As a tree does: the first column.
    return m_ctrl && m_ctrl->GetColumnCount() > 0 ? ItemIndexOf(m_ctrl->GetColumn(0)) : 0;
}

bool CXTPReportViewEx::OnExpanderClick(const wxPoint& position, bool toggle)
{
    if (!m_ctrl || !m_model->IsFlat())
        return false;
    wxDataViewItem item;
    wxDataViewColumn* column = nullptr;
    m_ctrl->HitTest(ClickPoint(position), item, column);
    if (!m_model->IsGroupHeading(item) || ItemIndexOf(column) != FlatExpanderColumn())
        return false;
    // The expander stands in the room of its heading's level.
    wxVariant value;
    m_model->GetValue(value, item, static_cast<unsigned>(ItemIndexOf(column)));
    const auto* data = dynamic_cast<CReportCellData*>(value.GetData());
    if (!data || data->GetPlace().depth <= 0)
        return false;
    const int step = ReportExpanderWidth(m_ctrl);
    const wxRect cell = m_ctrl->GetItemRect(item, column);
    const int left = cell.x + (data->GetPlace().depth - 1) * step;
    if (position.x < left - 2 || position.x > left + step + 2)
        return false;
    if (toggle)
        ExpandGroup(item, !IsGroupExpanded(item));
    return true;
}

bool CXTPReportViewEx::OnHeadingKey(const wxKeyEvent& event)
{
    if (!m_ctrl || !m_model->IsFlat())
        return false;
    const wxDataViewItem current = m_ctrl->GetCurrentItem();
    if (!current.IsOk())
        return false;
    const int key = event.GetKeyCode();
    const int modifiers = event.GetModifiers();
    // As the toolkit's trees: BackSpace goes to the row's heading.
    if (key == WXK_BACK && modifiers == wxMOD_NONE) {
        const wxDataViewItem heading = m_model->HeadingOf(current);
        if (!heading.IsOk())
            return false;
        m_ctrl->UnselectAll();
        m_ctrl->Select(heading);
        m_ctrl->SetCurrentItem(heading);
        m_ctrl->EnsureVisible(heading);
        return true;
    }
    if (!m_model->IsGroupHeading(current))
        return false;
    // "+" and Shift+Right open a heading, "-" and Shift+Left close it. (A "+" typed as a shifted key
    // comes with the code of the key's own character; the toolkit's key value is the "+".)
    auto typed = [&](wxChar c) { return event.GetUnicodeKey() == c || event.GetRawKeyCode() == static_cast<wxUint32>(c); };
    const bool open = typed('+') || key == WXK_NUMPAD_ADD || (key == WXK_RIGHT && modifiers == wxMOD_SHIFT);
    const bool close = typed('-') || key == WXK_NUMPAD_SUBTRACT || (key == WXK_LEFT && modifiers == wxMOD_SHIFT);
    if (!open && !close)
        return false;
    ExpandGroup(current, open);
    return true;
}

void CXTPReportViewEx::KeepRowsState(bool before)
{
    if (!m_ctrl)
        return;
#ifdef __WXGTK__
    GtkTreeView* tree = GTK_TREE_VIEW(m_ctrl->GtkGetTreeView());
#endif
    if (before) {
        m_kept = {};
        wxDataViewItemArray selected;
        m_ctrl->GetSelections(selected);
        for (const wxDataViewItem& item : selected)
            m_kept.selected.push_back(m_model->RowIdOf(item));
        m_kept.current = m_model->RowIdOf(m_ctrl->GetCurrentItem());
#ifdef __WXGTK__
        // The row drawn at the top.
        GtkTreePath* start = nullptr;
        GtkTreePath* end = nullptr;
        if (gtk_widget_get_realized(GTK_WIDGET(tree)) && gtk_tree_view_get_visible_range(tree, &start, &end)) {
            m_kept.top = m_model->RowIdOf(m_model->GetItem(static_cast<unsigned>(gtk_tree_path_get_indices(start)[0])));
            gtk_tree_path_free(start);
            gtk_tree_path_free(end);
        }
#endif
        return;
    }
    wxDataViewItemArray selected;
    for (const void* id : m_kept.selected)
        if (wxDataViewItem item = m_model->ItemOfRowId(id); item.IsOk())
            selected.Add(item);
    if (!selected.IsEmpty())
        m_ctrl->SetSelections(selected);
    if (wxDataViewItem current = m_model->ItemOfRowId(m_kept.current); current.IsOk())
        m_ctrl->SetCurrentItem(current);
#ifdef __WXGTK__
    if (wxDataViewItem top = m_model->ItemOfRowId(m_kept.top); top.IsOk()) {
        GtkTreePath* path = gtk_tree_path_new_from_indices(static_cast<int>(m_model->GetRow(top)), -1);
        gtk_tree_view_scroll_to_cell(tree, path, nullptr, TRUE, 0, 0);
        gtk_tree_path_free(path);
    }
#endif
    m_kept = {};
}

void CXTPReportViewEx::KeepMovingRow(const wxDataViewItem& item, bool before)
{
    if (!m_ctrl)
        return;
    if (before) {
        m_moving.selected = m_ctrl->IsSelected(item);
        m_moving.current = m_ctrl->GetCurrentItem() == item;
        MoveFocusOff([&](const wxDataViewItem& going) { return going == item; });
        return;
    }
    if (m_moving.selected)
        m_ctrl->Select(item);
    if (m_moving.current)
        m_ctrl->SetCurrentItem(item);
    m_moving = {};
}

void CXTPReportViewEx::MoveFocusOff(const std::function<bool(const wxDataViewItem&)>& goes)
{
    const wxDataViewItem current = m_ctrl ? m_ctrl->GetCurrentItem() : wxDataViewItem();
    if (!current.IsOk() || !goes(current))
        return;
    // The toolkit would put the focus there itself, and select that row alone.
    wxDataViewItem stays;
    if (m_model->IsFlat()) {
        const unsigned row = m_model->GetRow(current);
        for (unsigned i = row + 1; i < m_model->GetCount() && !stays.IsOk(); ++i)
            if (!goes(m_model->GetItem(i)))
                stays = m_model->GetItem(i);
        for (unsigned i = row; i-- > 0 && !stays.IsOk();)
            if (!goes(m_model->GetItem(i)))
                stays = m_model->GetItem(i);
    } else {
        // The outermost row that goes, then its next sibling, the one before, or its parent.
        wxDataViewItem top = current;
        while (m_model->GetParent(top).IsOk() && goes(m_model->GetParent(top)))
            top = m_model->GetParent(top);
        const auto [before, after] = SiblingsOf(top);
        stays = after.IsOk() ? after : before.IsOk() ? before : m_model->GetParent(top);
    }
    if (stays.IsOk())
        m_ctrl->SetCurrentItem(stays);
}

std::pair<wxDataViewItem, wxDataViewItem> CXTPReportViewEx::SiblingsOf(const wxDataViewItem& item) const
{
    std::pair<wxDataViewItem, wxDataViewItem> siblings;
#ifdef __WXGTK__
    GtkTreeModel* rows = m_ctrl ? gtk_tree_view_get_model(GTK_TREE_VIEW(m_ctrl->GtkGetTreeView())) : nullptr;
    GtkTreeIter iter;
    if (!rows || !gtk_tree_model_get_iter_first(rows, &iter))
        return siblings;
    // The toolkit's rows name their item by its id (and carry the model's stamp, as the first one's).
    iter.user_data = item.GetID();
    GtkTreePath* path = gtk_tree_model_get_path(rows, &iter);
    if (!path)
        return siblings;
    const int depth = gtk_tree_path_get_depth(path);
    if (depth > 0 && gtk_tree_path_get_indices(path)[depth - 1] >= 0) {
        GtkTreePath* next = gtk_tree_path_copy(path);
        gtk_tree_path_next(next);
        siblings.second = m_ctrl->GTKPathToItem(next);
        gtk_tree_path_free(next);
        if (gtk_tree_path_prev(path))
            siblings.first = m_ctrl->GTKPathToItem(path);
    }
    gtk_tree_path_free(path);
#else
    (void)item;
#endif
    return siblings;
}

std::vector<CReportRecord*> CXTPReportViewEx::GetRowsInOrder() const
{
    std::vector<CReportRecord*> rows;
    if (!m_ctrl)
        return rows;
    if (m_model->IsFlat())
        return m_model->FlatRows();
    const wxDataViewColumn* sort = m_ctrl->GetSortingColumn();
    const unsigned sortColumn = sort ? sort->GetModelColumn() : m_model->GetColumnCount();
    const bool ascending = !sort || sort->IsSortOrderAscending();
    std::function<void(const wxDataViewItem&)> walk = [&](const wxDataViewItem& parent) {
        wxDataViewItemArray children;
        m_model->GetChildren(parent, children);
        std::vector<wxDataViewItem> ordered(children.begin(), children.end());
        std::stable_sort(ordered.begin(), ordered.end(), [&](const wxDataViewItem& a, const wxDataViewItem& b) {
            return m_model->Compare(a, b, sortColumn, ascending) < 0;
        });
        for (const wxDataViewItem& item : ordered) {
            if (m_model->IsGroupHeading(item)) {
                rows.push_back(nullptr);
                if (m_ctrl->IsExpanded(item))
                    walk(item);
            } else {
                rows.push_back(m_model->RecordOf(item));
            }
        }
    };
    walk(wxDataViewItem());
    return rows;
}

wxDataViewItem CXTPReportViewEx::ItemOfRecord(const CReportRecord* record) const
{
    return m_model ? m_model->ItemFor(record) : wxDataViewItem();
}

void CXTPReportViewEx::FocusRecord(CReportRecord* record)
{
    if (!m_ctrl || !record)
        return;
    SelectRecord(record);
    m_ctrl->EnsureVisible(m_model->ItemFor(record));
}

CReportRecord* CXTPReportViewEx::AddRecord(std::unique_ptr<CReportRecord> record)
{
    CReportRecord* added = GetReportTable().Add(std::move(record));
    if (m_uniformRows && ShowsPreview(*added))
        SetUniformRowHeights(false);
    m_model->RecordAdded(added);
    RestoreExpansion(); // grouped rows are rebuilt
    return added;
}

void CXTPReportViewEx::RemoveRecord(CReportRecord* record)
{
    m_model->RecordRemoving(record);
    GetReportTable().Remove(record);
    m_model->DropRemovedRows();
}

void CXTPReportViewEx::RefreshRecord(CReportRecord* record)
{
    if (m_uniformRows && record && ShowsPreview(*record))
        SetUniformRowHeights(false);
    m_model->RecordChanged(record);
    RestoreExpansion(); // grouped rows are rebuilt when the record changed its group
}

bool CXTPReportViewEx::ShowsPreview(const CReportRecord& record) const
{
    for (const SReportColumnDef& def : m_columns) {
        const SReportCell cell = record.GetCell(def.itemIndex);
        if (HasPreviewText(cell) || cell.thumbnail)
            return true;
    }
    return false;
}

void CXTPReportViewEx::SetUniformRowHeights(bool uniform)
{
    uniform = uniform || !HasPreviewLines(); // a list made without preview lines keeps one height
    if (!m_ctrl || uniform == m_uniformRows)
        return;
    m_uniformRows = uniform;
#ifdef __WXGTK__
    // The columns have fixed widths (GTK asks that of every column in this mode).
    for (unsigned i = 0; i < m_ctrl->GetColumnCount(); ++i)
        gtk_tree_view_column_set_sizing(GTK_TREE_VIEW_COLUMN(m_ctrl->GetColumn(i)->GetGtkHandle()),
                                        GTK_TREE_VIEW_COLUMN_FIXED);
    gtk_tree_view_set_fixed_height_mode(GTK_TREE_VIEW(m_ctrl->GtkGetTreeView()), uniform);
#endif
}

void CXTPReportViewEx::OnColumnWidth(wxDataViewColumn* column)
{
    if (!m_ctrl || !RowHeightsFollowWidths())
        return;
    const int width = column->GetWidth();
    int& measured = m_measuredWidths[column];
    if (width <= 1 || width == measured)
        return;
    measured = width;
    // Rows of one height show no preview; the rows are measured after the layout that changed the
    // width, once for all the columns it changed.
    if (m_uniformRows || m_remeasureQueued)
        return;
    m_remeasureQueued = true;
    m_ctrl->CallAfter([this] {
        m_remeasureQueued = false;
#ifdef __WXGTK__
        if (m_ctrl && m_ctrl->GetColumnCount() > 0 && !m_uniformRows)
            gtk_tree_view_column_queue_resize(GTK_TREE_VIEW_COLUMN(m_ctrl->GetColumn(0)->GetGtkHandle()));
#endif
    });
}

void CXTPReportViewEx::ReplaceChildren(CReportRecord* record, std::vector<std::unique_ptr<CReportRecord>> children)
{
    m_model->ChildrenRemoving(record);
    record->RemoveChildren();
    for (auto& child : children)
        record->AddChild(std::move(child));
    m_model->ChildrenAdded(record);
}

void CXTPReportViewEx::EnsureRecordVisible(CReportRecord* record)
{
    if (!m_ctrl || !record)
        return;
    m_model->OpenGroupsOf(record);
    const wxDataViewItem item = m_model->ItemFor(record);
    m_ctrl->SetCurrentItem(item);
    m_ctrl->EnsureVisible(item);
}

void CXTPReportViewEx::Repopulate()
{
    SetUniformRowHeights(!AnyRowShowsPreview());
    if (m_model->IsFlat()) {
        // Only what changed reaches the control: its rows keep their measures, the selection and
        // the scroll position.
        m_model->UpdateRows();
        return;
    }
    m_model->Reset();
    RestoreExpansion();
}

std::vector<CReportRecord*> CXTPReportViewEx::GetSelectedRecords() const
{
    std::vector<CReportRecord*> records;
    if (!m_ctrl)
        return records;
    wxDataViewItemArray items;
    m_ctrl->GetSelections(items);
    for (const wxDataViewItem& item : items)
        if (CReportRecord* record = m_model->RecordOf(item)) // group headings have none
            records.push_back(record);
    return records;
}

CReportRecord* CXTPReportViewEx::GetFocusedRecord() const
{
    return m_ctrl ? m_model->RecordOf(m_ctrl->GetCurrentItem()) : nullptr;
}

void CXTPReportViewEx::SelectAll()
{
    if (m_ctrl)
        m_ctrl->SelectAll();
}

void CXTPReportViewEx::SelectRecord(CReportRecord* record)
{
    if (!m_ctrl)
        return;
    m_model->OpenGroupsOf(record);
    const wxDataViewItem item = m_model->ItemFor(record);
    m_ctrl->UnselectAll();
    m_ctrl->Select(item);
    m_ctrl->SetCurrentItem(item);
}

void CXTPReportViewEx::BindColumnChooser(wxListBox* chooser)
{
    m_chooser = chooser;
    if (!m_chooser)
        return;
    m_chooser->Bind(wxEVT_LISTBOX_DCLICK, [this](wxCommandEvent& event) {
        const wxString title = event.GetString();
        for (unsigned i = 0; i < m_ctrl->GetColumnCount(); ++i)
            if (m_ctrl->GetColumn(i)->GetTitle() == title)
                m_ctrl->GetColumn(i)->SetHidden(false);
        FillColumnChooser();
    });
    FillColumnChooser();
}

void CXTPReportViewEx::FillColumnChooser()
{
    if (!m_chooser || !m_ctrl)
        return;
    m_chooser->Clear();
    for (unsigned i = 0; i < m_ctrl->GetColumnCount(); ++i)
        if (m_ctrl->GetColumn(i)->IsHidden())
            m_chooser->Append(m_ctrl->GetColumn(i)->GetTitle());
}

void CXTPReportViewEx::OnHeaderRightClick(wxDataViewEvent& event)
{
    // The header's menu: every column with a check mark while it is shown.
    wxMenu menu;
    const int first = wxID_HIGHEST + 500;
    for (unsigned i = 0; i < m_ctrl->GetColumnCount(); ++i) {
        wxDataViewColumn* column = m_ctrl->GetColumn(i);
        menu.AppendCheckItem(first + static_cast<int>(i), column->GetTitle())->Check(!column->IsHidden());
    }
    const int chosen = m_ctrl->GetPopupMenuSelectionFromUser(menu);
    if (chosen >= first && chosen < first + static_cast<int>(m_ctrl->GetColumnCount())) {
        wxDataViewColumn* column = m_ctrl->GetColumn(static_cast<unsigned>(chosen - first));
        int shown = 0;
        for (unsigned i = 0; i < m_ctrl->GetColumnCount(); ++i)
            shown += !m_ctrl->GetColumn(i)->IsHidden();
        if (column->IsHidden() || shown > 1) // the last shown column stays
            column->SetHidden(!column->IsHidden());
        FillColumnChooser();
    }
}
