// The one document of the main window: the facade through which the windows reach the managers and
// through which the managers' news reaches the views. It runs the second half of start-up (the
// command ID_QLT_INITIALIZE that the main frame posts once it is built) and the document's part of
// shutdown (CanCloseFrame, then OnCloseDocument).
//
// Views learn what changed through update hints: UpdateAllViews(sender, hint number, object), which
// hands every view but the sender a CDocumentHint. The object stays owned by the caller and is valid
// for the call only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/docview.h>

class CFeedItem;
class CFeedManager;
class CFeedLoadHandler;
class CFeedsDoc;
class CDownload;
class CDownloadManager;
class CLibraryManager;

// The hint object every view receives in OnUpdate: the hint number and the object the number names
// (null where none is named). Views look at it with wxDynamicCast(hint, CDocumentHint).
class CDocumentHint : public wxObject {
public:
    CDocumentHint(unsigned hint = 0, void* object = nullptr) : m_hint(hint), m_object(object) {}

    unsigned GetHint() const { return m_hint; }
    void* GetObject() const { return m_object; }
    // The object as the type its hint number names.
    template <class T>
    T* GetObjectAs() const
    {
        return static_cast<T*>(m_object);
    }

private:
    unsigned m_hint;
    void* m_object;
    wxDECLARE_DYNAMIC_CLASS(CDocumentHint);
};

// Hint numbers of the document itself (the event codes of core/MainWindowMessages.h are hints too).
inline constexpr unsigned HINT_SELECT_CHANNEL = 10002;   // the selected channel, or null
inline constexpr unsigned HINT_SELECT_ITEM = 10003;      // null, or a temporary channel item
inline constexpr unsigned HINT_ADD_CHANNEL = 10022;      // std::string: the URL to offer for subscription
inline constexpr unsigned HINT_SYNC_TASKS = 10130;       // array of every device-sync task
inline constexpr unsigned HINT_MEDIA_PLAYABLE = 10150;   // the shown item has a playable media file
inline constexpr unsigned HINT_CHANNELS_LIST = 10500;    // the channels OPML document
inline constexpr unsigned HINT_FAVORITES_LIST = 10501;   // the favourites OPML document
inline constexpr unsigned HINT_TAGS_LIST = 10534;        // the tags OPML document
inline constexpr unsigned HINT_SEARCH_LIST = 10540;      // null: fill the search list
inline constexpr unsigned HINT_NEW_SEARCH = 10541;       // a new search channel
inline constexpr unsigned HINT_TRANSFER_SETTINGS = 10701; // null: the transfer settings changed

class CQLTDoc : public wxDocument {
public:
    CQLTDoc();
    ~CQLTDoc() override;

    // The active document of the running program, or null.
    static CQLTDoc* GetActive();

    // Hands every view but `sender` a CDocumentHint of (hint, object).
    void UpdateAllViews(wxView* sender, unsigned hint, void* object);
    using wxDocument::UpdateAllViews;

    // The second half of start-up; runs once per program run.
    virtual void OnInitialize();
    // Shuts the managers down in their order and stores the last selected channel; called by the
    // main frame before it closes. Always allows the close.
    virtual bool CanCloseFrame();
    // Stops the channel manager, the download manager, the device-sync manager and the upgrade
    // manager, in this order.
    virtual void ShutdownTasks();

    // A URL handed over by a second start or given on the command line: "feed:" and "quillet:"
    // become "http:" ("feed:https:" becomes "https:"), and the views are offered the result for
    // subscription (HINT_ADD_CHANNEL). An empty text does nothing.
    void OpenURL(const std::string& text);
    // The text OpenURL offers for `text`.
    static std::string NormaliseHandedOverURL(const std::string& text);

    // The selected channel's URL; empty when no channel is selected.
    std::string GetSelectedFeedURL() const;
    // The run-time state word of a channel (bit 0x2 queued, 0x4 loading); SetFeedState sets or
    // clears bits and returns the new word.
    uint32_t GetFeedState(const std::string& url) const;
    uint32_t SetFeedState(const std::string& url, uint32_t bits, bool set);
    // The items stored by the channel's last refresh, for the new-items alert; empty when the
    // channel has none or they cannot be read ("Exception getting new feed items [%s].").
    std::vector<std::unique_ptr<CFeedItem>> GetNewFeedItems(const std::string& url);

    // Records a link the user followed from an item ("Exception updating followed link [%s].").
    void AddFollowedLink(const std::string& itemGUID, const std::string& url);

    CFeedManager& GetFeedManager() const { return *m_feedManager; }
    CDownloadManager& GetDownloadManager() const { return *m_downloadManager; }
    CLibraryManager& GetLibraryManager() const { return *m_libraryManager; }
    // The channels, favourites and tags lists; null before start-up loaded them (the tags list
    // without an account).
    CFeedsDoc* GetChannelsDoc() const { return m_pChannelsDoc.get(); }
    CFeedsDoc* GetFavoritesDoc() const { return m_pFavoritesDoc.get(); }
    CFeedsDoc* GetTagsDoc() const { return m_pTagsDoc.get(); }
    bool IsStartupDone() const { return m_startupDone; }

    // Operations that the main frame calls for background events.
    virtual void RefreshAllFeeds(int mode);
    virtual void RefreshDueFeeds();
    virtual void StopAllTasks();
    virtual void ApplyTransferSettings();
    // A download's progress or state changed: its row is stored and the views told.
    void OnDownloadChanged(CDownload* download);
    // A download was queued, completed, suspended, cancelled or failed (the event's code): its row is
    // stored and the views told.
    void OnTransferEvent(CDownload* download, unsigned code);

    // wxDocument
    // The document keeps the product name as its title whatever path an open or save gives it.
    wxString GetUserReadableName() const override;
    bool OnNewDocument() override;
    bool OnOpenDocument(const wxString& path) override;
    bool OnSaveDocument(const wxString& path) override;
    bool OnCloseDocument() override;
    bool DeleteContents() override;
    bool IsModified() const override { return false; }

protected:
    void LoadChannelsDocument();
    void LoadFavoritesDocument();
    void LoadTagsDocument();
    void MakeQueueChannel();

    std::unique_ptr<CFeedManager> m_feedManager;
    std::unique_ptr<CFeedLoadHandler> m_loadHandler;
    std::unique_ptr<CDownloadManager> m_downloadManager;
    std::unique_ptr<CLibraryManager> m_libraryManager;
    std::unique_ptr<CFeedsDoc> m_pChannelsDoc;
    std::unique_ptr<CFeedsDoc> m_pFavoritesDoc;
    std::unique_ptr<CFeedsDoc> m_pTagsDoc;
    bool m_bInitialized = false; // the new-document step succeeded
    bool m_startupDone = false;  // OnInitialize ran
    bool m_closed = false;       // OnCloseDocument ran

private:
    wxDECLARE_DYNAMIC_CLASS(CQLTDoc);
};
