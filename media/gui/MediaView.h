// The view of the media tab: the player above a small HTML panel that describes the playing item
// (its title, its channel's title and its description, shown with scripts off). It plays the items
// the document's hints name, stops on the library pane's hint, lets go of an item being deleted, and
// turns the tool bar's next and previous buttons into the document's requests.
#pragma once

#include "ui/gui/frame/QLTView.h"

class CLibraryItem;
class CMediaPlayerCtrl;
class CSimpleSplitter;
class CTextDisplayCtrl;

// Hint numbers the media view plays on besides HINT_PLAY_LIBRARY_ITEM.
inline constexpr unsigned HINT_PLAY_MEDIA_ITEM = 10105;

class CMediaView : public CQLTView {
public:
    wxWindow* CreateViewWindow(wxWindow* parent) override;
    void OnUpdate(wxView* sender, wxObject* hint) override;

    CMediaPlayerCtrl* GetPlayerCtrl() const { return m_player; }
    CTextDisplayCtrl* GetDescriptionCtrl() const { return m_description; }
    CLibraryItem* GetPlayingItem() const { return m_playingItem; }
    // The page last shown under the player.
    const std::string& GetDescriptionHtml() const { return m_descriptionHtml; }

private:
    void Play(CLibraryItem* item);
    // The seconds played of the playing item are stored (and reported); its count starts again.
    void StoreViewedTime();
    void OnToolBarCommand(int command);

    CSimpleSplitter* m_splitter = nullptr;
    CMediaPlayerCtrl* m_player = nullptr;
    CTextDisplayCtrl* m_description = nullptr;
    CLibraryItem* m_playingItem = nullptr; // the library manager's
    std::string m_descriptionHtml;

    wxDECLARE_DYNAMIC_CLASS(CMediaView);
};
