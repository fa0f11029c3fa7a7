#include "ui/gui/lists/XTPReportViewEx.h"

#include <algorithm>
#include <functional>

#include <wx/listbox.h>
#ifdef __WXGTK__
#include <gtk/gtk.h>
#endif
#include <wx/menu.h>

#include "platform/ConfigStore.h"
#include "ui/gui/lists/ReportDataModel.h"
#include "ui/gui/lists/ReportRenderers.h"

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
    m_ctrl = new CXTPReportControlEx(parent, style);
    m_columns = GetColumns();
    int columnCount = 0;
    for (const SReportColumnDef& def : m_columns)
        columnCount = std::max(columnCount, def.itemIndex + 1);
    m_model = new CReportDataModel(GetReportTable(), static_cast<unsigned>(columnCount));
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
            m_collapsed.insert(m_model->GroupKey(event.GetItem()));
        event.Skip();
    });
    m_ctrl->Bind(wxEVT_DATAVIEW_ITEM_EXPANDED, [this](wxDataViewEvent& event) {
        if (!m_restoring && m_model->IsGroupHeading(event.GetItem()))
            m_collapsed.erase(m_model->GroupKey(event.GetItem()));
        event.Skip();
    });
    m_ctrl->Bind(wxEVT_DATAVIEW_COLUMN_HEADER_RIGHT_CLICK, &CXTPReportViewEx::OnHeaderRightClick, this);
    m_ctrl->Bind(wxEVT_CHAR_HOOK, [this](wxKeyEvent& event) {
        if (!OnReportKey(event))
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
    m_ctrl->Bind(wxEVT_DESTROY, [this](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == m_ctrl)
            LetGoOfReport();
        event.Skip();
    });
    OnReportCreated();
    return m_ctrl;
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
    m_ctrl->ClearColumns();
    [[maybe_unused]] bool filled = false;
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
        auto* column = new wxDataViewColumn(wxString::FromUTF8(def->title), renderer, static_cast<unsigned>(def->itemIndex),
                                            m_ctrl->FromDIP(std::max(state.width, 16)), align, flags);
        column->SetMinWidth(m_ctrl->FromDIP(16));
        m_ctrl->AppendColumn(column);
#ifdef __WXGTK__
        // The first shown auto-sized column takes the spare width (else the last one would).
        if (state.autoSize && state.visible && !filled) {
            gtk_tree_view_column_set_expand(GTK_TREE_VIEW_COLUMN(column->GetGtkHandle()), TRUE);
            filled = true;
        }
#endif
    }
    m_model->SetCaptionColumn(GetExpanderColumn());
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
    m_showGroupBox = layout.showGroupBox;
    m_groupsOrder = layout.groupsOrder;
    m_model->SetGroupColumns(layout.groupsOrder);
#ifdef __WXGTK__
    // Room for expanders only while the rows are grouped or may have child rows.
    gtk_tree_view_set_show_expanders(GTK_TREE_VIEW(m_ctrl->GtkGetTreeView()),
                                     m_model->GetGroupColumn() >= 0 || GetExpanderColumn() >= 0);
#endif
    m_collapsed.clear();
    if (m_model->GetGroupColumn() >= 0)
        m_ctrl->CallAfter([this] {
            if (m_ctrl)
                ExpandAllGroups(true);
        });
    FillColumnChooser();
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
        if (width <= 1)
            width = gtk_tree_view_column_get_fixed_width(GTK_TREE_VIEW_COLUMN(column->GetGtkHandle()));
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
    layout.showGroupBox = m_showGroupBox;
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

void CXTPReportViewEx::RestoreExpansion()
{
    if (!m_ctrl || m_model->GetGroupColumn() < 0)
        return;
    m_restoring = true;
    std::function<void(const wxDataViewItem&)> walk = [&](const wxDataViewItem& parent) {
        wxDataViewItemArray children;
        m_model->GetChildren(parent, children);
        for (const wxDataViewItem& child : children)
            if (m_model->IsGroupHeading(child) && !m_collapsed.count(m_model->GroupKey(child))) {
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
    m_collapsed.clear();
    // Outer headings first when expanding (an inner row exists only under an open heading), inner
    // ones first when collapsing.
    std::function<void(const wxDataViewItem&)> walk = [&](const wxDataViewItem& parent) {
        wxDataViewItemArray children;
        m_model->GetChildren(parent, children);
        for (const wxDataViewItem& child : children) {
            if (!m_model->IsGroupHeading(child))
                continue;
            if (expand)
                m_ctrl->Expand(child);
            walk(child);
            if (!expand) {
                m_ctrl->Collapse(child);
                m_collapsed.insert(m_model->GroupKey(child));
            }
        }
    };
    walk(wxDataViewItem());
}

std::vector<CReportRecord*> CXTPReportViewEx::GetRowsInOrder() const
{
    std::vector<CReportRecord*> rows;
    if (!m_ctrl)
        return rows;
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

void CXTPReportViewEx::FocusRecord(CReportRecord* record)
{
    if (!m_ctrl || !record)
        return;
    SelectRecord(record);
    m_ctrl->EnsureVisible(CReportDataModel::ItemOf(record));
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
}

void CXTPReportViewEx::RefreshRecord(CReportRecord* record)
{
    if (m_uniformRows && record && ShowsPreview(*record))
        SetUniformRowHeights(false);
    m_model->RecordChanged(record);
}

bool CXTPReportViewEx::ShowsPreview(const CReportRecord& record) const
{
    for (const SReportColumnDef& def : m_columns) {
        const SReportCell cell = record.GetCell(def.itemIndex);
        if (!cell.preview.empty() || cell.thumbnail)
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
    const wxDataViewItem item = CReportDataModel::ItemOf(record);
    m_ctrl->SetCurrentItem(item);
    m_ctrl->EnsureVisible(item);
}

void CXTPReportViewEx::Repopulate()
{
    SetUniformRowHeights(!AnyRowShowsPreview());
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
    const wxDataViewItem item = CReportDataModel::ItemOf(record);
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
