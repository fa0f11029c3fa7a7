/*
 * Builds the pane's caption, book of pages and column of buttons, puts a view into each page, and
 * keeps caption, page and pressed button in step. CreateViewWindow must run first: it fills
 * m_items, and OnInitialUpdate does nothing while that is empty. A click goes through SelectItem,
 * which shows the page and tells the document; a document hint goes through ShowItem alone, so the
 * document is not told again. Once the panel is destroyed the window pointers and m_items are
 * emptied, and later calls find nothing to act on.
 */
#include "ui/gui/tree/ShortcutBarView.h"

#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/simplebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/tglbtn.h>

#include "core/MainWindowMessages.h"
#include "core/ResourceStrings.h"
#include "core/gui/QLTDoc.h"
#include "ui/gui/controls/ProgramIcons.h"
#include "ui/gui/lists/SearchListView.h"
#include "ui/gui/lists/TagNavigatorView.h"
#include "ui/gui/tree/FeedTreeView.h"

namespace {

// The bar's items: command id (and caption), icon, and the pane code sent when one is chosen.
struct ShortcutItem {
    int id;
    int icon;
    unsigned pane;
};
// The order counts: m_items is filled in it, SelectItem reads the pane code at the same index, and
// OnInitialUpdate puts the tree, the searches and the tags into entries 0, 1 and 2.
const ShortcutItem kItems[] = {
    {ID_SHORTCUT_CHANNELS, 252, PANE_CHANNEL},
    {ID_SHORTCUT_SEARCH, 253, PANE_SEARCH},
    {ID_SHORTCUT_TAGS, 255, PANE_TAG},
};

} // namespace

// The panel's handlers reach this view's members: the panel goes while the view is whole.
CShortcutBarView::~CShortcutBarView() { DestroyViewWindow(); }

wxWindow* CShortcutBarView::CreateViewWindow(wxWindow* parent)
{
    m_panel = new wxPanel(parent, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    m_caption = new wxStaticText(m_panel, wxID_ANY, "");
    wxFont bold = m_caption->GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    bold.SetPointSize(bold.GetPointSize() + 1);
    m_caption->SetFont(bold);
    sizer->Add(m_caption, 0, wxEXPAND | wxALL, 4);
    m_book = new wxSimplebook(m_panel, wxID_ANY);
    sizer->Add(m_book, 1, wxEXPAND);
    for (const ShortcutItem& item : kItems) {
        auto* page = new wxPanel(m_book, wxID_ANY);
        page->SetSizer(new wxBoxSizer(wxVERTICAL));
        m_book->AddPage(page, wxString::FromUTF8(LoadResourceString(item.id)));
        auto* button = new wxToggleButton(m_panel, item.id, wxString::FromUTF8(LoadResourceString(item.id)),
                                          wxDefaultPosition, wxDefaultSize, wxBU_LEFT);
        button->SetBitmap(ProgramIcon(item.icon, 24));
        button->SetBitmapMargins(6, 2);
        // A click on the pressed button releases it; SelectItem calls ShowItem, which sets all the
        // buttons again, so the chosen one stays down.
        button->Bind(wxEVT_TOGGLEBUTTON, [this, id = item.id](wxCommandEvent&) { SelectItem(id); });
        sizer->Add(button, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 1);
        m_items.push_back({item.id, button, page, nullptr});
    }
    m_panel->SetSizer(sizer);
    // Destroy events of child windows travel up to the panel too, so the handler acts only on the
    // panel's own. The panel's address is captured by value because m_panel is set to null here.
    m_panel->Bind(wxEVT_DESTROY, [this, panel = m_panel](wxWindowDestroyEvent& event) {
        if (event.GetEventObject() == panel) {
            m_panel = nullptr;
            m_caption = nullptr;
            m_book = nullptr;
            m_items.clear();
        }
        event.Skip();
    });
    return m_panel;
}

void CShortcutBarView::OnInitialUpdate()
{
    if (m_items.empty())
        return;
    // The pages hold the channel tree, the saved searches and the tags.
    m_tree = new CFeedTreeView;
    // A tree that was not attached is forgotten, so GetFeedTree and GetSelectedFeed give null.
    if (CQLTView::Attach(m_tree, GetDocument(), m_items[0].page))
        m_items[0].view = m_tree;
    else
        m_tree = nullptr;
    if (auto* searches = new CSearchListView; CQLTView::Attach(searches, GetDocument(), m_items[1].page))
        m_items[1].view = searches;
    if (auto* tags = new CTagNavigatorView; CQLTView::Attach(tags, GetDocument(), m_items[2].page))
        m_items[2].view = tags;
    ShowItem(ID_SHORTCUT_CHANNELS);
}

// An unknown id gives m_items.size(), which callers must test before they use the index.
size_t CShortcutBarView::IndexOf(int id) const
{
    for (size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].id == id)
            return i;
    return m_items.size();
}

void CShortcutBarView::ShowItem(int id)
{
    const size_t index = IndexOf(id);
    if (index == m_items.size() || !m_book)
        return;
    // ChangeSelection, unlike SetSelection, sends no page events.
    m_book->ChangeSelection(index);
    for (size_t i = 0; i < m_items.size(); ++i)
        m_items[i].button->SetValue(i == index);
    m_caption->SetLabel(wxString::FromUTF8(LoadResourceString(id)));
}

void CShortcutBarView::SelectItem(int id)
{
    const size_t index = IndexOf(id);
    if (index == m_items.size())
        return;
    ShowItem(id);
    if (CQLTDoc* doc = GetQLTDoc())
        doc->SwitchPane(this, kItems[index].pane);
}

int CShortcutBarView::GetSelectedItem() const
{
    if (!m_book)
        return 0;
    const int page = m_book->GetSelection();
    // The book gives -1 when no page is selected, so the sign is tested before the cast to an
    // unsigned type.
    return page >= 0 && static_cast<size_t>(page) < m_items.size() ? m_items[page].id : 0;
}

CQLTView* CShortcutBarView::GetItemView(int id) const
{
    const size_t index = IndexOf(id);
    return index < m_items.size() ? m_items[index].view : nullptr;
}

CFeed* CShortcutBarView::GetSelectedFeed() const
{
    // The tree may keep its selection while another page shows; it does not count then.
    return m_tree && GetSelectedItem() == ID_SHORTCUT_CHANNELS ? m_tree->GetSelectedFeed() : nullptr;
}

void CShortcutBarView::OnUpdate(wxView*, wxObject* hint)
{
    auto* info = dynamic_cast<CDocumentHint*>(hint);
    if (!info || !m_book)
        return;
    if (info->GetHint() == HINT_TAG_ADDED)
        ShowItem(ID_SHORTCUT_TAGS);
    else if (info->GetHint() == HINT_NEW_SEARCH)
        ShowItem(ID_SHORTCUT_SEARCH);
}
