/*
 * Presents the outline's nodes to a wxDataView control by using each node's address both as the
 * item ID and as the column's void* value. The control learns the structure through GetChildren
 * and GetParent, then GetValue passes a node's address to the renderer's SetValue, which holds it
 * for measuring and drawing. User edits leave through the onRename and onCheckClick callbacks. The
 * set of known addresses has to follow the outline: a branch is tracked once it exists and
 * untracked while its nodes can still be walked.
 */
#include "ui/gui/tree/ChannelTreeModel.h"

#include <algorithm>

#include <wx/control.h>
#include <wx/dc.h>
#include <wx/renderer.h>
#include <wx/settings.h>
#include <wx/textctrl.h>

#include "ui/gui/controls/ProgramIcons.h"

namespace {

// Sizes in pixels. Measuring, drawing and placing the edit box add up these same values, so a
// change here moves them together.
constexpr int kIconSize = 16;
constexpr int kOverlaySize = 10;
constexpr int kGap = 4;
constexpr int kCheckSize = 16;

} // namespace

wxDataViewItem CChannelTreeModel::ParentOf(const CChannelTreeItem* item) const
{
    // The lookup in m_live has to come before any call on the item, because the pointer may refer
    // to a deleted node. Children of the outline's root report the invalid item, which is how
    // wxDataViewModel names its invisible root.
    if (!item || !m_live.count(item) || !item->Parent() || item->Parent() == m_outline.Root())
        return wxDataViewItem(nullptr);
    return ToItem(item->Parent());
}

void CChannelTreeModel::TrackAll()
{
    // The outline's root itself is not entered, so ParentOf gives the invalid item for it too.
    m_live.clear();
    for (const auto& child : m_outline.Root()->Children())
        TrackAdded(child.get());
}

void CChannelTreeModel::TrackAdded(const CChannelTreeItem* item)
{
    m_live.insert(item);
    for (const auto& child : item->Children())
        TrackAdded(child.get());
}

void CChannelTreeModel::TrackRemoved(const CChannelTreeItem* item)
{
    // The recursion reads the node's children, so this must run before the branch is deleted.
    m_live.erase(item);
    for (const auto& child : item->Children())
        TrackRemoved(child.get());
}

void CChannelTreeModel::GetValue(wxVariant& variant, const wxDataViewItem& item, unsigned int) const
{
    variant = wxVariant(static_cast<void*>(FromItem(item)));
}

// Returns true even if the callback refuses the text. The label is read from the node at each
// paint, so a refused name isn't shown.
bool CChannelTreeModel::SetValue(const wxVariant& variant, const wxDataViewItem& item, unsigned int)
{
    // Only a finished label edit sets a value (the edit box's text).
    if (variant.GetType() == "string" && onRename)
        onRename(FromItem(item), variant.GetString().utf8_string());
    return true;
}

wxDataViewItem CChannelTreeModel::GetParent(const wxDataViewItem& item) const
{
    return ParentOf(FromItem(item));
}

bool CChannelTreeModel::IsContainer(const wxDataViewItem& item) const
{
    const CChannelTreeItem* node = FromItem(item);
    // The invalid item is the invisible root, which must count as a container for its children to
    // be requested.
    if (!node)
        return true;
    // Categories hold channels; a branch dragged onto a channel item keeps its children too.
    return node->IsCategory() || !node->Children().empty();
}

unsigned int CChannelTreeModel::GetChildren(const wxDataViewItem& item, wxDataViewItemArray& children) const
{
    const CChannelTreeItem* node = FromItem(item);
    if (!node)
        node = m_outline.Root();
    for (const auto& child : node->Children())
        children.push_back(ToItem(child.get()));
    return static_cast<unsigned int>(node->Children().size());
}

CChannelLabelRenderer::CChannelLabelRenderer(CChannelOutline& outline)
    : wxDataViewCustomRenderer("void*", wxDATAVIEW_CELL_EDITABLE, wxALIGN_LEFT | wxALIGN_CENTER_VERTICAL),
      m_outline(outline)
{
    const int icons[4] = {11002, 11003, 11000, 11001};
    for (int i = 0; i < 4; ++i)
        m_icons[i] = ProgramIcon(icons[i], kIconSize);
    // Stored from index 1 so that Render can index with the overlay value directly; slot 0 stays
    // an empty bitmap.
    const int overlays[3] = {240, 241, 239};
    for (int i = 0; i < 3; ++i)
        m_overlays[i + 1] = ProgramIcon(overlays[i], kOverlaySize);
}

bool CChannelLabelRenderer::SetValue(const wxVariant& value)
{
    // A variant of another type clears the item; GetSize then falls back to a fixed size and
    // Render draws nothing.
    m_item = value.GetType() == "void*" ? static_cast<CChannelTreeItem*>(value.GetVoidPtr()) : nullptr;
    return true;
}

bool CChannelLabelRenderer::GetValue(wxVariant& value) const
{
    value = wxVariant(static_cast<void*>(m_item));
    return true;
}

int CChannelLabelRenderer::IconX() const
{
    return m_outline.CheckBoxes() && m_item && m_item->CheckState() != CHECK_NONE ? kCheckSize + kGap : 0;
}

wxSize CChannelLabelRenderer::GetSize() const
{
    wxWindow* view = GetView();
    if (!m_item || !view)
        return wxSize(80, kIconSize + 4);
    const wxFont font = view->GetFont();
    const std::string counts = m_outline.CountsText(m_item);
    // Bold text is usually wider, so the label is measured in the weight Render will use, while
    // the counts are measured in the normal one.
    wxFont bold = font;
    if (!counts.empty())
        bold.SetWeight(wxFONTWEIGHT_BOLD);
    int labelWidth = 0;
    view->GetTextExtent(wxString::FromUTF8(m_item->Label()), &labelWidth, nullptr, nullptr, nullptr, &bold);
    // Without a check box, a 60 pixel label and 20 pixel counts give 16 + 4 + 60 = 80, then 2 + 20
    // + 4 more, and 4 at the end: 110.
    int width = IconX() + kIconSize + kGap + labelWidth;
    if (!counts.empty())
        width += 2 + view->GetTextExtent(wxString::FromUTF8(counts)).GetWidth() + 4;
    return wxSize(width + 4, std::max(kIconSize, view->GetCharHeight()) + 4);
}

bool CChannelLabelRenderer::Render(wxRect cell, wxDC* dc, int state)
{
    if (!m_item)
        return false;
    int x = cell.x;
    const int midY = cell.y + cell.height / 2;

    if (m_outline.CheckBoxes() && m_item->CheckState() != CHECK_NONE && GetView()) {
        wxRendererNative::Get().DrawCheckBox(GetView(), *dc, wxRect(x, midY - kCheckSize / 2, kCheckSize, kCheckSize),
                                             m_item->CheckState() == CHECK_CHECKED ? static_cast<int>(wxCONTROL_CHECKED) : 0);
        x += kCheckSize + kGap;
    }

    // Kinds not named in the switch keep the channel icon.
    int icon = 3;
    switch (m_item->Kind()) {
    case OUTLINE_LIBRARY:
        icon = 0;
        break;
    case OUTLINE_QUEUE:
        icon = 1;
        break;
    case OUTLINE_CATEGORY:
        icon = 2;
        break;
    default:
        break;
    }
    dc->DrawBitmap(m_icons[icon], x, midY - kIconSize / 2, true);
    // The range check keeps the overlay value inside m_overlays. The small icon starts 8 pixels
    // right of the main icon's left edge, so it sticks out 2 pixels to the right and 1 below.
    if (m_item->Overlay() > OVERLAY_NONE && m_item->Overlay() <= OVERLAY_ERROR)
        dc->DrawBitmap(m_overlays[m_item->Overlay()], x + kIconSize - kOverlaySize + 2,
                       midY + kIconSize / 2 - kOverlaySize + 1, true);
    x += kIconSize + kGap;

    const bool selected = (state & wxDATAVIEW_CELL_SELECTED) != 0;
    wxFont font = GetView() ? GetView()->GetFont() : *wxNORMAL_FONT;
    const std::string counts = m_outline.CountsText(m_item);
    wxFont labelFont = font;
    if (!counts.empty())
        labelFont.SetWeight(wxFONTWEIGHT_BOLD);
    const wxColour text = selected ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                                   : wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT);
    // The counts after the label, in a box 2 pixels right of it and 4 wider than their text; a label
    // too long for the cell gives way to them (it ends in an ellipsis).
    const wxString countsText = wxString::FromUTF8(counts);
    // GetTextExtent measures with the font currently set, so the counts are measured before
    // switching to the label's font.
    dc->SetFont(font);
    const int countsBox = counts.empty() ? 0 : 2 + dc->GetTextExtent(countsText).GetWidth() + 4;
    dc->SetFont(labelFont);
    dc->SetTextForeground(text);
    // In a cell from 0 to 120 with x at 20 and a counts box of 26, the label may take 74 pixels.
    // The lower limit of 0 covers cells too narrow for even the counts.
    wxString label = wxString::FromUTF8(m_item->Label());
    if (dc->GetTextExtent(label).GetWidth() > cell.GetRight() + 1 - x - countsBox)
        label = wxControl::Ellipsize(label, *dc, wxELLIPSIZE_END, std::max(0, cell.GetRight() + 1 - x - countsBox));
    const wxSize labelSize = dc->GetTextExtent(label);
    dc->DrawText(label, x, midY - labelSize.GetHeight() / 2);
    x += labelSize.GetWidth();

    if (!counts.empty()) {
        dc->SetFont(font);
        // Blue as the counts always are; on the selection's colour the selection's text colour reads better.
        dc->SetTextForeground(selected ? text : wxColour(0, 0, 255));
        // The 2 pixel gap is part of countsBox, so it is taken off again here; centring then
        // leaves 2 pixels on each side of the text.
        const wxRect box(x + 2, cell.y, countsBox - 2, cell.height);
        dc->DrawLabel(countsText, box, wxALIGN_CENTER);
    }
    return true;
}

bool CChannelLabelRenderer::ActivateCell(const wxRect& cell, wxDataViewModel*, const wxDataViewItem& item, unsigned int,
                                         const wxMouseEvent* mouseEvent)
{
    CChannelTreeItem* node = CChannelTreeModel::FromItem(item);
    if (!node || !m_outline.CheckBoxes() || node->CheckState() == CHECK_NONE)
        return false;
    // A click lands on the box, or the activation key (Space) toggles it.
    if (mouseEvent && mouseEvent->GetX() - cell.x >= kCheckSize + kGap / 2)
        return false;
    // The node's check state is not changed here; Render shows whatever the node reports at the
    // next paint.
    if (onCheckClick)
        onCheckClick(node);
    return true;
}

wxWindow* CChannelLabelRenderer::CreateEditorCtrl(wxWindow* parent, wxRect labelRect, const wxVariant& value)
{
    auto* node = value.GetType() == "void*" ? static_cast<CChannelTreeItem*>(value.GetVoidPtr()) : nullptr;
    // Returning null means no edit starts for this item.
    if (!node || !m_outline.CanRename(node))
        return nullptr;
    // Moves the box past the icon and any check box: 20 pixels, or 40 with a check box.
    labelRect.x += IconX() + kIconSize + kGap;
    labelRect.width -= IconX() + kIconSize + kGap;
    // The box is filled with the node's own Text, not with the Label() that is drawn.
    auto* edit = new wxTextCtrl(parent, wxID_ANY, wxString::FromUTF8(node->Node().Text), labelRect.GetTopLeft(),
                                labelRect.GetSize(), wxTE_PROCESS_ENTER);
    edit->SelectAll();
    return edit;
}

bool CChannelLabelRenderer::GetValueFromEditorCtrl(wxWindow* editor, wxVariant& value)
{
    auto* edit = wxDynamicCast(editor, wxTextCtrl);
    if (!edit)
        return false;
    // This makes the variant a string, the type by which the model's SetValue recognises a
    // finished edit.
    value = edit->GetValue();
    return true;
}
