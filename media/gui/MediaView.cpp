/*
 * Builds the media tab's window and turns document hints into player calls. CreateViewWindow puts
 * the player and the description panel into one splitter and connects two player callbacks, which
 * look the document up on each call and do nothing without one. From then on OnUpdate drives the
 * view: a play hint goes to Play, which settles the previous item's viewed seconds before
 * m_playingItem changes. That pointer is borrowed, so the removing hint must arrive while the item
 * still exists.
 */
#include "media/gui/MediaView.h"

#include <glib.h>
#include <wx/dcclient.h>
#include <wx/filefn.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "core/ErrorReport.h"
#include "core/gui/QLTDoc.h"
#include "media/gui/MediaPlayerCtrl.h"
#include "media/gui/MediaToolBar.h"
#include "transfers/LibraryItem.h"
#include "ui/MediaDescription.h"
#include "ui/gui/controls/HtmlCtrl.h"
#include "ui/gui/controls/SimpleSplitter.h"

wxIMPLEMENT_DYNAMIC_CLASS(CMediaView, CQLTView);

namespace {

// The description panel: the text display with a 6-pixel margin on a framed background.
class CMediaTextCtrl : public wxPanel {
public:
    // Returns the inner display, not this panel: the caller loads HTML into the display but gives
    // the panel to the splitter.
    CTextDisplayCtrl* Create(wxWindow* parent, wxWindowID id)
    {
        if (!wxPanel::Create(parent, id))
            return nullptr;
        SetBackgroundColour(wxColour(196, 218, 250));
        auto* display = new CTextDisplayCtrl;
        if (!display->Create(this, 1))
            return nullptr;
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(display, 1, wxEXPAND | wxALL, 6);
        SetSizer(sizer);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            dc.SetPen(wxPen(wxColour(84, 84, 117)));
            dc.SetBrush(*wxTRANSPARENT_BRUSH);
            const wxSize size = GetClientSize();
            // The frame runs 4 pixels in, within the sizer's 6-pixel margin, so the display does
            // not cover it: a width of 200 gives a frame over columns 4 to 195 around a display
            // over 6 to 193.
            dc.DrawRectangle(4, 4, size.x - 8, size.y - 8);
        });
        return display;
    }
};

} // namespace

wxWindow* CMediaView::CreateViewWindow(wxWindow* parent)
{
    m_splitter = new CSimpleSplitter(2, 2, 40, 9);
    if (!m_splitter->Create(parent, wxID_ANY))
        return nullptr;
    m_player = new CMediaPlayerCtrl;
    if (!m_player->Create(m_splitter, 1)) {
        ReportError("MediaView::OnCreate", "Unable to create media player control.", 4);
        m_splitter->Destroy();
        return nullptr;
    }
    auto* panel = new CMediaTextCtrl;
    m_description = panel->Create(m_splitter, 2);
    if (!m_description) {
        ReportError("MediaView::OnCreate", "Unable to create description control.", 4);
        m_splitter->Destroy();
        return nullptr;
    }
    // Both handlers hold the bare view pointer, so the view must outlive the player's last call to
    // them.
    m_player->SetMainCommandHandler([this](int command) { OnToolBarCommand(command); });
    // A stream's size and length, learnt while it plays, show where the item is listed.
    m_player->SetItemFactsHandler([this](CLibraryItem* item) {
        if (CQLTDoc* doc = GetQLTDoc())
            doc->OnMediaInfo(item);
    });
    m_splitter->SetPaneSizes({85, 15});
    m_splitter->SetPane(0, m_player);
    m_splitter->SetPane(1, panel);
    return m_splitter;
}

void CMediaView::OnToolBarCommand(int command)
{
    CQLTDoc* doc = GetQLTDoc();
    if (!doc)
        return;
    switch (command) {
    case ID_MEDIA_NEXT:
        doc->PlayNextMediaItem();
        break;
    case ID_MEDIA_PREVIOUS:
        doc->PlayPreviousMediaItem();
        break;
    case ID_MEDIA_COMMENTS:
        doc->OnViewComments();
        break;
    default:
        break;
    }
}

void CMediaView::StoreViewedTime()
{
    if (!m_playingItem)
        return;
    // The post is given the item and not a number, so it comes before the count is set to 0.
    if (CQLTDoc* doc = GetQLTDoc())
        doc->PostInboxViewStatistic(m_playingItem);
    // Those seconds are stored now: a later store adds only what is played after this.
    m_playingItem->SetViewedDuration(0);
}

void CMediaView::OnUpdate(wxView* sender, wxObject* hint)
{
    auto* info = dynamic_cast<CDocumentHint*>(hint);
    // A plain update without a hint ends here, as does one that comes before the player exists.
    if (!info || !m_player)
        return;
    switch (info->GetHint()) {
    case PANE_LIBRARY:
        m_player->Stop();
        // The item stays the playing one, so the next Play stores it again; the count restarted
        // here keeps the same seconds from being posted twice.
        StoreViewedTime();
        break;
    case HINT_LIBRARY_ITEM_REMOVING:
        // Without the first test, a hint with no object would match a null m_playingItem and close
        // the player.
        if (info->GetObject() && info->GetObject() == m_playingItem) {
            m_player->Close();
            m_playingItem = nullptr;
        }
        break;
    case HINT_PLAY_LIBRARY_ITEM:
    case HINT_PLAY_MEDIA_ITEM:
        if (auto* item = info->GetObjectAs<CLibraryItem>())
            Play(item);
        break;
    default:
        break;
    }
}

void CMediaView::Play(CLibraryItem* item)
{
    // Must run before m_playingItem changes, or the old item's seconds would never be stored.
    StoreViewedTime();
    m_playingItem = item;
    m_player->PlayItem(item);

    // The style sheet of the working folder, when there is one.
    std::string styleSheet;
    const std::string folder = wxGetCwd().utf8_string();
    const std::string css = MediaDescriptionStyleSheet(folder);
    if (!css.empty() && g_file_test(css.c_str(), G_FILE_TEST_IS_REGULAR)) {
        gchar* uri = g_filename_to_uri(css.c_str(), nullptr, nullptr);
        // The conversion gives null on failure, which a std::string cannot be made from; the page
        // then goes without a style sheet.
        styleSheet = uri ? uri : "";
        g_free(uri);
    }
    m_descriptionHtml = BuildMediaDescription(styleSheet, item->GetItemTitle(), item->GetFeedTitle(),
                                              item->GetDescription());
    // Scripts are off in the text display: the channel's HTML is shown but none of it runs.
    std::string base;
    if (!styleSheet.empty())
        base = styleSheet;
    m_description->LoadHTML(m_descriptionHtml, base);
    if (CQLTDoc* doc = GetQLTDoc())
        doc->OnMediaInfo(item);
}
