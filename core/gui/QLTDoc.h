// The one document of the main window: the facade through which the windows reach the managers and
// through which the managers' news reaches the views. It runs the second half of start-up (the
// command ID_QLT_INITIALIZE that the main frame posts once it is built) and the document's part of
// shutdown (CanCloseFrame, then OnCloseDocument).
//
// Views learn what changed through update hints: UpdateAllViews(sender, hint number, object), which
// hands every view but the sender a CDocumentHint. The object stays owned by the caller and is valid
// for the call only.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include <wx/docview.h>
#include <wx/timer.h>

#include "core/script/HostProxy.h" // the script events the document fires
#include "platform/Time.h"

class CFeed;
class CFeedItem;
class CFeedManager;
class CSearchFeed;
class CTagFeed;
class CFeedLoadHandler;
class CFeedsDoc;
class CDownload;
class CDownloadManager;
class CLibraryManager;
class CLibraryItem;
class CDownloadPolicy;
class CVersionManager;
class CDeviceSyncPluginManager;
class CDeviceSyncTask;
struct CDeviceSyncManagerInfo;
class wxWindow;
class CTagItem;
using CTagItemList = std::vector<std::unique_ptr<CTagItem>>;

// The hint object every view receives in OnUpdate: the hint number and the object the number names
// (null where none is named). Views look at it with dynamic_cast<CDocumentHint*>(hint) (a checked cast:
// wxDynamicCast casts before it checks).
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

// The object of HINT_ADD_CHANNEL: the address of a channel to subscribe. One the user chose in the
// program (the add-channel dialog) is subscribed at once; one handed over from outside (the command
// line, a second start, a clicked link, a web page) is offered to the user first.
struct SChannelURLHint {
    std::string url;
    bool handedOver = false;
};

// Hint numbers of the document itself (the event codes of core/MainWindowMessages.h are hints too).
inline constexpr unsigned HINT_SELECT_CHANNEL = 10002;   // the selected channel, or null
inline constexpr unsigned HINT_SELECT_ITEM = 10003;      // null, or a temporary channel item
inline constexpr unsigned HINT_SELECT_SEARCH = 10017;    // the selected search
inline constexpr unsigned HINT_SELECT_TAG = 10018;       // the selected tag
inline constexpr unsigned HINT_ADD_CHANNEL = 10022;      // SChannelURLHint: a channel to subscribe
inline constexpr unsigned HINT_SYNC_TASKS = 10130;       // std::vector<CDeviceSyncTask*>: every device-sync task
inline constexpr unsigned HINT_SYNC_TASK_DELETING = 10609; // the device-sync task whose row is being deleted
inline constexpr unsigned HINT_ITEMS_DELETED = 10054;    // std::vector<CFeedItem*>: the items the user deleted
inline constexpr unsigned HINT_FEED_ITEMS_RELEASING = 10055; // the channel object whose listed items are about to be deleted
inline constexpr unsigned HINT_ITEMS_CLEANED_UP = 10056; // null: clean-up removed items; the lists count theirs again
inline constexpr unsigned HINT_MEDIA_PLAYABLE = 10150;   // the shown item has a playable media file
inline constexpr unsigned HINT_MEDIA_NOT_PLAYABLE = 10151; // the shown item has none
inline constexpr unsigned HINT_CHANNELS_LIST = 10500;    // the channels OPML document
inline constexpr unsigned HINT_FAVORITES_LIST = 10501;   // the favourites OPML document
inline constexpr unsigned HINT_TAG_ADDED = 10530;       // a tag was added
inline constexpr unsigned HINT_TAGS_LIST = 10534;        // the tags OPML document
inline constexpr unsigned HINT_SEARCH_LIST = 10540;      // null: fill the search list
inline constexpr unsigned HINT_NEW_SEARCH = 10541;       // a new search channel
inline constexpr unsigned HINT_FEED_COUNTS = 10505;     // the channel whose item counts changed
inline constexpr unsigned HINT_ITEM_VIEWED = 10509;     // the channel item whose read state changed
inline constexpr unsigned HINT_REMOVE_TAG = 10533;      // a temporary tag channel of the tag being removed
inline constexpr unsigned HINT_REMOVE_SEARCH = 10543;   // the search channel being removed
inline constexpr unsigned HINT_TRANSFER_SETTINGS = 10701; // null: the transfer settings changed
inline constexpr unsigned HINT_MEDIA_INFO = 10005;        // the library item the media view shows
inline constexpr unsigned HINT_LIBRARY_ROWS_SAVED = 10006; // std::vector<CLibraryItem*>: a finished download's items
inline constexpr unsigned HINT_LIBRARY_EMPTIED = 10087;   // null: every library item went
inline constexpr unsigned HINT_LIBRARY_RECYCLED = 10088;  // std::vector<CLibraryItem*>: the whole library went
inline constexpr unsigned HINT_LIBRARY_ITEM_REMOVING = 10096; // the library item about to be removed
inline constexpr unsigned HINT_LIBRARY_ITEMS_REMOVED = 10097; // std::vector<CLibraryItem*>: removed items
inline constexpr unsigned HINT_PLAY_LIBRARY_ITEM = 10101; // the library item to play
inline constexpr unsigned HINT_SHOW_LIBRARY_ITEM = 10103; // the completed library item to show
inline constexpr unsigned HINT_ITEM_DESCRIPTION = 10110;  // a temporary CFeedItem beside the playing media
inline constexpr unsigned HINT_PLAY_NEXT_ITEM = 10106;     // null (or what ended): the library list plays the item after the playing one
inline constexpr unsigned HINT_PLAY_PREVIOUS_ITEM = 10107; // null: ... the item before it


// The loads of start-up that run off the window's thread, as WM_QLT_STARTUP_LOADED names them.
inline constexpr unsigned STARTUP_LOAD_CHANNELS = 1;  // the channel manager: every channel with its counts
inline constexpr unsigned STARTUP_LOAD_TRANSFERS = 2; // the download manager: every download
inline constexpr unsigned STARTUP_LOAD_LIBRARY = 4;   // the library's items (after the downloads)
inline constexpr unsigned STARTUP_LOADS_ALL = STARTUP_LOAD_CHANNELS | STARTUP_LOAD_TRANSFERS | STARTUP_LOAD_LIBRARY;

class CQLTDoc : public wxDocument {
public:
    CQLTDoc();
    ~CQLTDoc() override;

    // The active document of the running program, or null.
    static CQLTDoc* GetActive();

    // Hands every view but `sender` a CDocumentHint of (hint, object).
    void UpdateAllViews(wxView* sender, unsigned hint, void* object);
    using wxDocument::UpdateAllViews;

    // The second half of start-up; runs once per program run. The managers' loads run on threads of
    // their own (each with its own attachment): the channels beside the downloads, then the library.
    // The window's thread meanwhile loads the channel lists, starts device sync and the upgrade
    // manager, shows the splash texts and closes the splash; each load's end comes back through
    // WM_QLT_STARTUP_LOADED (OnStartupLoaded). Without a main window the loads run here, in order.
    virtual void OnInitialize();
    // A start-up load is done (on the window's thread). The channels' end fills the channel,
    // favourites, sync-task, search and tag lists; once every load is done the start-up script runs
    // ("app start"), the last selected channel (or the one chosen meanwhile) is listed, downloads
    // resume when the user asked so, "app initialized" fires, the command-line URL is offered, and
    // the commands held back during the loads run in their order. A failed step is reported
    // ("Exception initializing data.") and skips the steps after it. Nothing after shutdown began.
    // A load that ends while the window's own steps still run (one of them waits for a server, and
    // the window's events go on meanwhile) is handled once those steps are over.
    void OnStartupLoaded(unsigned load);
    // Whether the loads (STARTUP_LOAD_... bits) are all done.
    bool IsLoaded(unsigned loads) const { return m_startupDone && (m_loadsPending & loads) == 0; }
    // Tests: runs on each start-up load's thread before its load (the load's bit).
    static void SetStartupLoadHookForTests(std::function<void(unsigned)> hook);
    // Whether shutdown has asked the start-up loads to end (a hook waiting in a test lets go then).
    bool IsStoppingStartupLoads() const { return m_stoppingLoads.load(); }
    // Shuts the managers down in their order and stores the last selected channel; called by the
    // main frame before it closes. Always allows the close.
    virtual bool CanCloseFrame();
    // The start-up loads end and the channel manager and the transfers stop (the download manager's
    // StopTransfers): nothing of theirs runs or sends an event from here on, and what the events they
    // sent name is still there. ShutdownTasks starts with this; the main frame calls it first, so that
    // it can store what the transfer events it has not handled yet store.
    void StopLoadsAndTransfers();
    // Stops the channel manager, the download manager, the device-sync manager and the upgrade
    // manager, in this order.
    virtual void ShutdownTasks();

    // A URL handed over by a second start or given on the command line (a "feed:" or "quillet:" form
    // among them), or a link dropped on the window, read as every road that adds a channel reads an
    // address (ChannelURLOf, channels/ChannelURL.h): the views are offered the address it names for
    // subscription (HINT_ADD_CHANNEL); a text that names none is named in a box ("Invalid URL [..].").
    // An empty text, or one of blanks only, does nothing.
    void OpenURL(const std::string& text);

    // ---- channels, searches and tags (QLTDocChannels.cpp) ----------------------------------------
    // Each reports its failure with its own sentence ("Exception refreshing feed [<url>]." ...) at
    // level 2 and goes on; the refresh operations do nothing while the computer is offline.

    // Refreshes one channel; a channel that downloads its new media itself is loaded in mode 3
    // whatever `mode` asks.
    virtual void RefreshFeed(const std::string& url, int mode);
    virtual void RefreshSearch(CSearchFeed* search);
    virtual void RefreshTag(const std::string& url, int mode = 1);
    // The channel manager's channel of the URL (read from its row when not in memory), recounted when
    // asked; null when it could not be read.
    CFeed* GetFeed(const std::string& url, bool withCounts);
    void SaveFeed(CFeed* feed);
    // Unsubscribes the channel and marks it removed. Only database failures are reported here.
    void RemoveFeed(const std::string& url);
    uint32_t GetFeedFlags(const std::string& url);
    // Sets or clears channel flags; FEED_VIEWED stamps the channel's last-viewed time.
    void SetFeedViewed(const std::string& url, uint32_t bits, bool set);
    // Sets or clears flags of every item of the channel; the views get HINT_FEED_COUNTS with it.
    void SetFeedItemFlags(const std::string& url, uint32_t bits, bool set);
    // Sets or clears flags of one item (HINT_ITEM_VIEWED); a change of the read bit is counted on the
    // service's statistics when online.
    void SetItemViewed(CFeedItem* item, uint32_t bits, bool set);
    void AddFollowedLink(const std::string& guid, const std::string& link);
    void GetFeedDevices(const std::string& url, std::vector<std::string>& devices);
    void SetFeedDevices(const std::string& url, const std::vector<std::string>& devices);
    // A local search counts the full-text hits of its query; a web search its stored result items.
    int GetSearchItemCount(CSearchFeed* search);
    int GetTagItemCount(const std::string& url);
    // The views get HINT_REMOVE_SEARCH first, then the search's row is deleted.
    void RemoveSearch(CSearchFeed* search);
    // Removes a tag of the user's: the views get HINT_REMOVE_TAG with a temporary tag channel of the
    // tag's page, the service removes the tag from all of the user's items, then the tag's rows are
    // deleted. A refusal of the service is reported ('Error removing tag "<tag>".') and keeps the rows.
    void RemoveTag(const std::string& tag);
    // Tags the items on the service with every tag of the typed text and loads each tag's channel
    // again (TagItems, channels/TagItems.h), under the wait cursor.
    void TagItems(const std::string& tags, const CTagItemList& items);
    // All media of one channel: the download policy in mode 3, under the wait cursor. Always true.
    // For the selected local search or tag: the media of the items it lists, each under the channel
    // the item is stored in.
    bool DownloadFeedEnclosures(const std::string& url);

    // ---- selection (QLTDocSelect.cpp) -------------------------------------------------------------
    // Each clears the selected item, makes the channel manager's object of the URL the selected one,
    // fills it with its stored items (removed ones left out; each with its enclosures' downloads and
    // library items), tells the main window to show it (WM_QLT_SHOW_CONTENT) and then the views:
    // HINT_SELECT_ITEM with no object, then the selection's own hint. A failure is reported at level 3
    // and the pane still shows what was listed.

    // A channel; the hints go to every view but `sender`. A selection queued before is dropped.
    void SelectFeed(wxView* sender, const std::string& url);
    // A channel chosen in the channel tree: SelectFeed once the main window has handled the messages
    // that came before (WM_QLT_LOAD_SELECTION); of the channels queued until then only the last one
    // is loaded. At once when there is no main window.
    void QueueSelectFeed(wxView* sender, const std::string& url);
    // A list that shows the channel asks for it again (its rows changed): queued as QueueSelectFeed,
    // unless a selection is queued already - its load lists what is stored then anyway.
    void QueueReloadFeed(const std::string& url);
    // The main window's answer to WM_QLT_LOAD_SELECTION: the queued selection, if any, is loaded.
    void LoadQueuedSelection();
    // SelectFeed, then HINT_SELECT_ITEM with a temporary item naming the channel URL and `guid`.
    void SelectFeedAndItem(wxView* sender, const std::string& url, const std::string& guid);
    // A tag: the items its tag rows name, each showing its own channel's title. Hints to every view.
    void SelectTagFeed(wxView* sender, CTagFeed* tag);
    // A saved search: a local search lists the full-text index's hits of its query in their order, a
    // web search its stored result items; every item shows the query as its channel title. Hints to
    // every view.
    void SelectSearchFeed(wxView* sender, CSearchFeed* search);
    CFeed* GetSelectedFeed() const { return m_pSelectedFeed; }
    CSearchFeed* GetSelectedSearch() const { return m_pSelectedSearch; }
    CTagFeed* GetSelectedTag() const { return m_pSelectedTag; }
    CFeedItem* GetSelectedItem() const { return m_pSelectedItem; }

    // The user chose an item (QLTDocSelect.cpp): the time spent on the previous one is stored, the
    // item's media plays when its download is complete, else the download starts (after asking when
    // its enclosure's download knows no media file, the files it knows being listed first: false
    // when the user declines, and nothing is marked), and the
    // item is marked read. The views get HINT_ITEM_DESCRIPTION with the item, then
    // HINT_MEDIA_PLAYABLE or HINT_MEDIA_NOT_PLAYABLE.
    bool SelectFeedItem(CFeedItem* item);
    // The user deleted items: their media files go to the trash (after the user agreed), they are
    // marked removed, and the views get HINT_ITEMS_DELETED once, then HINT_FEED_COUNTS once per
    // channel. An item with a media file that could not go to the trash stays as it was (the file
    // is named in a message box), so that its file is not left without it.
    void DeleteFeedItems(const std::vector<CFeedItem*>& items);

    // The selected channel's URL (a queued selection's, while it waits); empty when no channel is
    // selected.
    std::string GetSelectedFeedURL() const;
    // The run-time state word of a channel (bit 0x2 queued, 0x4 loading); SetFeedState sets or
    // clears bits and returns the new word.
    uint32_t GetFeedState(const std::string& url) const;
    uint32_t SetFeedState(const std::string& url, uint32_t bits, bool set);
    // The items stored by the channel's last refresh, for the new-items alert; empty when the
    // channel has none or they cannot be read ("Exception getting new feed items [%s].").
    std::vector<std::unique_ptr<CFeedItem>> GetNewFeedItems(const std::string& url);

    CFeedManager& GetFeedManager() const { return *m_feedManager; }
    CDownloadManager& GetDownloadManager() const { return *m_downloadManager; }
    CLibraryManager& GetLibraryManager() const { return *m_libraryManager; }
    // The upgrade manager: started near the end of start-up, stopped with the other managers.
    CVersionManager& GetVersionManager() const { return *m_versionManager; }
    // The channels, favourites and tags lists; null before start-up loaded them (the tags list
    // without an account).
    CFeedsDoc* GetChannelsDoc() const { return m_pChannelsDoc.get(); }
    CFeedsDoc* GetFavoritesDoc() const { return m_pFavoritesDoc.get(); }
    CFeedsDoc* GetTagsDoc() const { return m_pTagsDoc.get(); }
    // The whole start-up ran: the loads and the steps after them.
    bool IsStartupDone() const { return m_startupDone && m_startupFinished; }
    // The document has closed (OnCloseDocument ran): what it owns is going.
    bool IsClosed() const { return m_closed; }

    // The refresh commands: Refresh Channels refreshes every channel in the download mode the user
    // chose (the setting DownloadStrategy, default 1); Download All Channel Media in mode 3, which
    // also queues the new media.
    void OnRefreshChannels();
    void OnDownloadAllChannelMedia();

    // The account and contact commands (QLTDocCommands.cpp).
    // Log-in: the log-in dialog, then the service's log-in; the user id and the password's hash are
    // stored once the service accepted them.
    void OnLogin();
    // Synchronise: the synchronize dialog, then the service's synchronisation data (unused).
    void OnSynchronize();
    // Send Feedback: the feedback mail (setting FeedbackAddress) in the user's mail program.
    void OnSendFeedback();
    // View Comments: the comments page of the playing library item, else of the selected channel
    // item, in the web browser; only an http or https link is opened, else
    // "No appropriate comments link exists for this item.".
    void OnViewComments();
    // The link OnViewComments opens (empty when there is none).
    std::string GetCommentsLink();

    // ---- commands with dialogs (QLTDocDialogs.cpp) ----------------------------------------------
    // Tools > Options: the options sheet, modally.
    void OnOptions();
    // Tools > Cleanup: the clean-up dialog, then CleanupItems with its answers.
    void OnCleanup();
    // The channel properties dialog of a subscribed channel, modally. A channel that cannot be
    // loaded, or that the channel manager does not know, is reported to the user ("Unable to load
    // channel [<url>].") and no dialog opens.
    // True when the dialog ended with OK.
    bool ShowFeedProperties(const std::string& url);

    // Operations that the main frame calls for background events.
    virtual void RefreshAllFeeds(int mode);
    virtual void RefreshDueFeeds();
    virtual void StopAllTasks();
    virtual void ApplyTransferSettings();
    // A download's progress or state changed: its row is stored and the views told.
    void OnDownloadChanged(CDownload* download);
    // A download was queued, completed, suspended, cancelled or failed, or kept the folder it writes
    // in (NOTIFY_DOWNLOAD_UPDATED) (the event's code): its row is stored (when it kept its folder and
    // on completion, with the rows of its library items moved to the files it writes; on completion
    // with the rows of its library items, made again from its channel items where a stop and a
    // restart left none, HINT_LIBRARY_ROWS_SAVED) and the views get
    // the code; then, on completion, each finished file fires the script's transfer-complete event,
    // the device-sync tasks for its files are queued and a playing item waiting for it plays (the
    // views never wait for a dialog these open). Database failures are dropped.
    void OnTransferEvent(CDownload* download, unsigned code);
    // A walk over enclosures listed these library items to the window (NOTIFY_LIBRARY_ITEMS_ADDED):
    // the views get those still listed, in their order (a removal since the walk took the others out,
    // and they may be gone).
    void OnLibraryItemsListed(std::vector<CLibraryItem*>& items);
    // What such an event stores, without the views, the script or the player: the download's row,
    // its library rows (moved to the files it writes; on completion saved with what the files tell),
    // the rows of a stopped transfer forgotten, and the device-sync tasks that wait for its files
    // moved with them. The window's end stores this for the events still queued when it closes.
    struct TransferEventChanges {
        std::vector<CLibraryItem*> items;          // the library items saved on completion
        std::vector<std::string> paths;            // the download's files (as it keeps or completes them)
        std::vector<CDeviceSyncTask*> movedTasks;  // the sync tasks moved to those files
    };
    TransferEventChanges StoreTransferEvent(CDownload* download, unsigned code);

    // Transfers. Failures are reported ("Exception ... download [<url>].", level 2).
    // The download of the URL, made (and stored) when there is none; null after a failure. Without
    // `probe` a new download never asks the network for its type (listing a channel must not wait):
    // the type stays as stored or as its name says until the download starts.
    CDownload* GetDownload(const std::string& url, bool probe = true);
    void GetAllDownloads(std::vector<CDownload*>& downloads);
    // Puts the download on the download pool. True.
    bool StartDownload(CDownload* download);
    // The playing item becomes this one; it plays when its download completes.
    void StartLibraryItemDownload(CLibraryItem* item);
    // Schedules the download unless it is over the automatic download's size limit (false) or its
    // scheduling failed (false, reported); complete, queued and running downloads are left (true).
    bool ScheduleEnclosureDownload(CDownload* download);
    bool CancelDownload(CDownload* download);
    // False.
    bool CancelAllDownloads();
    bool DeleteDownload(CDownload* download);
    // Deletes the transfers the user chose to send to the trash (the transfer list's Delete, after
    // the user agreed): the files of the complete ones go to the trash through the library's removal
    // (their library rows are marked removed, HINT_LIBRARY_ITEMS_REMOVED), the files of a complete
    // transfer that no library item shows go to the trash directly; then every transfer is deleted.
    // A transfer with a file that could not be moved to the trash stays, with that file's library
    // item, and one message box names such files and the reasons.
    void DeleteTransfers(const std::vector<CDownload*>& downloads);
    // A URL from outside (dropped on the window): asks, then queues its download. True when it was
    // queued; false when the user declined, the download is already queued or complete (the user is
    // told), or queueing failed (reported).
    bool DownloadURL(const std::string& url);

    // ---- device synchronisation (QLTDocSync.cpp) ---------------------------------------------------
    // Failures are reported with the operation's sentence at level 2.
    CDeviceSyncPluginManager& GetSyncManager() const { return *m_syncManager; }
    void GetAllSyncTasks(std::vector<CDeviceSyncTask*>& tasks);
    void GetAllSyncManagers(std::vector<CDeviceSyncManagerInfo*>& devices);
    // The kept task of the device and the item's file (made when new), reset and queued.
    void AddSyncTask(const std::string& deviceID, CLibraryItem* item);
    // Reset and queued again.
    void RestartSyncTask(CDeviceSyncTask* task);
    // The views get HINT_SYNC_TASK_DELETING first; then the task leaves the pool and its row goes.
    void DeleteSyncTask(CDeviceSyncTask* task);
    // A task's event from the main frame (WM_QLT_TRANSCODE_EVENT / WM_QLT_SYNC_EVENT): the task is
    // stored on the finished, failed and queued codes, and the views get the code with it. Returns the
    // status text of the code ("Syncing [<file>]..."), empty for progress codes and for a task the
    // manager does not know (an event posted by a manager that is gone).
    std::string OnSyncTaskEvent(unsigned code, CDeviceSyncTask* task);
    // The lists' Synchronize command: the device-sync dialog with the items, modally.
    void ShowDeviceSyncDialog(const std::vector<CLibraryItem*>& items, wxWindow* parent);

    // Library. The items stay the library manager's.
    bool GetFeedItemLibraryItems(const std::string& feedURL, const std::string& itemGUID,
                                 std::vector<CLibraryItem*>& items);
    bool GetEnclosureLibraryItems(const std::string& itemGUID, const std::string& enclosureURL,
                                  std::vector<CLibraryItem*>& items);
    // Hints the media view to play the item, counts the view and fires the script's play event.
    void PlayLibraryItem(CLibraryItem* item);
    // The first library item of the enclosure plays (without becoming the playing item).
    void PlayFeedItemMedia(const std::string& itemGUID, const std::string& enclosureURL);
    void ShowLibraryItem(CLibraryItem* item);
    void OnMediaInfo(CLibraryItem* item);
    // Removes the items (their files to the trash, after the user agreed when one is complete); a
    // download is deleted with its last library item only. An item whose file cannot be moved to the
    // trash stays, and one message box names such files and the reasons; their paths are returned.
    std::vector<std::string> DeleteLibraryItems(const std::vector<CLibraryItem*>& items);
    // Every library item goes as DeleteLibraryItems takes it (the caller has asked the user); the
    // views get HINT_LIBRARY_RECYCLED, or HINT_LIBRARY_ITEMS_REMOVED when an item stayed.
    void RecycleAllLibraryItems();
    // Clean-up: read items and items older than `maxAgeDays` (0: no age limit) are marked removed,
    // viewed and old library items purged. The channels that lost items are counted again
    // (HINT_FEED_COUNTS each), then HINT_ITEMS_CLEANED_UP tells the search and tag lists. Failures
    // are dropped; the viewed media files that could not go to the trash are named in one message
    // box (their items stay).
    void CleanupItems(bool deleteRead, bool deleteViewed, int maxAgeDays);
    // HINT_PLAY_NEXT_ITEM / HINT_PLAY_PREVIOUS_ITEM: the library list picks and plays the item.
    void PlayNextMediaItem();
    void PlayPreviousMediaItem();
    // The item's viewed duration is stored; online, the viewing is reported to the service's
    // statistics address.
    void PostInboxViewStatistic(CLibraryItem* item);
    // Shows a content pane (WM_QLT_SHOW_CONTENT, sent) and tells the views: the library pane gets
    // NOTIFY_LIBRARY_ITEMS_ADDED with every library item (an array valid for the call), the channel,
    // queue, search and tag panes the selection's hint from `sender`. Other codes do nothing.
    void SwitchPane(wxView* sender, unsigned pane);
    // Drags the item's file out of the program under its readable name; returns when the drag ended.
    void BeginDragMediaFile(CLibraryItem* item);
    // The same for the files of every library item of one channel item.
    void BeginDragFeedItemFiles(const std::string& feedURL, const std::string& itemGUID);
    // A media event the main frame received (WM_QLT_MEDIA_EVENT) goes on to the views as the hint of
    // its code: NOTIFY_MEDIA_ENDED with the parameter, then HINT_PLAY_NEXT_ITEM when the setting
    // AutoplayNextMediaItem is on; NOTIFY_MEDIA_POSITION as a temporary CProgressInfo (the position,
    // total -1); NOTIFY_MEDIA_SIZE and NOTIFY_MEDIA_DURATION with the parameter; others nothing.
    void OnMediaPlayerEvent(unsigned code, intptr_t parameter);
    CLibraryItem* GetPlayingItem() const { return m_pPlayingItem; }
    // 0 nothing, 1 a library item is playing, 2 a channel item is selected.
    int GetMediaState() const { return m_mediaState; }

    // wxDocument
    // The document keeps the product name as its title whatever path an open or save gives it.
    wxString GetUserReadableName() const override;
    bool OnNewDocument() override;
    bool OnOpenDocument(const wxString& path) override;
    bool OnSaveDocument(const wxString& path) override;
    bool OnCloseDocument() override;
    bool DeleteContents() override;
    bool IsModified() const override { return false; }

    // ---- the start-up script (QLTDocScript.cpp) --------------------------------------------------
    // Raises a script event (SCRIPT_EVENT_...) with its text arguments into the start-up script. Off
    // the user-interface thread the event is posted to the main window (WM_QLT_SCRIPT_EVENT), which
    // hands it back here.
    virtual void FireScriptEvent(int event, const std::vector<std::string>& args);
    // The script object; its engine exists from the document's construction on.
    CHost_Proxy& GetScriptHost() const { return *m_scriptHost; }
    // The start-up script: "Quillet.lua" in the application-data folder, or the file the setting
    // CustomScript names when that is an absolute path to an existing file. Never a file of the
    // current folder. Empty when there is none.
    static std::string GetStartupScriptPath();
    // Reads the file and runs it in the script engine; a file that cannot be read runs nothing, and
    // nothing is reported (the script's own errors are shown by the engine).
    void LoadScriptFile(const std::string& path);

protected:
    void CreateScriptHost();
    // Steps of playing an item: the play hint, the viewed count and play event, the item's text.
    void PlayItemMedia(CLibraryItem* item, const std::string& itemGUID);
    // The library's removal listener: before library items leave the library (whichever road takes
    // them out), the playing item among them is forgotten, the views let go of each
    // (HINT_LIBRARY_ITEM_REMOVING) and so do the channels' items. Window thread only, as every
    // removal is.
    void OnLibraryItemsLeaving(const std::vector<CLibraryItem*>& items);
    // Deletes items the library handed over (told to the views as they left).
    void ReleaseLibraryItems(std::vector<CLibraryItem*>& items);
    // The user's removal of library items with their files (`all`: every item, else `items`): the
    // views get the removed ones, and the files that could not go to the trash are named in one
    // message box (their items stay); their paths are returned.
    std::vector<std::string> RemoveLibraryItems(bool all, const std::vector<CLibraryItem*>& items);

    // Device sync's part of start-up: the bundled plug-ins registered, then the manager started.
    void InitializeDeviceSync();
    void QueueSyncTasksForFile(const std::string& path);

    // The selected search or tag whose URL is `url` (null: none), and the hint that shows it again.
    CFeed* GetSelectedList(const std::string& url, unsigned* shownHint = nullptr) const;

    void LoadChannelsDocument();
    void LoadFavoritesDocument();
    // Start-up loads: one runs on the calling thread and reports its end; the steps once all are done;
    // the wait for the loads' threads (the window's pending messages are handled meanwhile, so a load
    // that sends to the window never waits for it).
    void RunStartupLoad(unsigned load, const std::function<void()>& work, bool threaded);
    void FinishStartup();
    void JoinStartupLoads();
    // During the start-up loads a command that needs the managers' data is held back: true when it
    // was (it runs once the loads are done), false when it may run now.
    bool DeferUntilLoaded(std::function<void()> command);
    void LoadTagsDocument();
    void MakeQueueChannel();

    std::unique_ptr<CFeedManager> m_feedManager;
    std::unique_ptr<CFeedLoadHandler> m_loadHandler;
    std::unique_ptr<CDownloadManager> m_downloadManager;
    std::unique_ptr<CLibraryManager> m_libraryManager;
    std::unique_ptr<CDownloadPolicy> m_downloadPolicy;
    std::unique_ptr<CVersionManager> m_versionManager;
    std::unique_ptr<CDeviceSyncPluginManager> m_syncManager;
    CLibraryItem* m_pPlayingItem = nullptr; // the library manager's
    int m_mediaState = 0;
    std::unique_ptr<CFeedsDoc> m_pChannelsDoc;
    std::unique_ptr<CFeedsDoc> m_pFavoritesDoc;
    std::unique_ptr<CFeedsDoc> m_pTagsDoc;
    bool m_bInitialized = false; // the new-document step succeeded
    bool m_startupDone = false;  // OnInitialize ran
    bool m_startupFinished = false; // the steps after the loads ran
    bool m_startupFailed = false;   // a step failed: the steps after it are skipped
    unsigned m_loadsPending = 0;    // STARTUP_LOAD_... bits not yet done
    bool m_inStartupSteps = false;  // OnInitialize's own steps run
    std::vector<unsigned> m_loadsHeld; // loads that ended during those steps, in their order
    std::vector<std::thread> m_startupLoads;
    std::atomic<bool> m_stoppingLoads{false};
    std::mutex m_loadLock; // guards the three below
    std::condition_variable m_loadEnded;
    std::vector<std::pair<unsigned, std::exception_ptr>> m_loadFailures;
    unsigned m_loadsRunning = 0;
    unsigned m_loadsEnded = 0; // STARTUP_LOAD_... bits of the loads whose end was posted
    std::vector<std::function<void()>> m_deferred; // commands held back during the loads
    // The selection: channel objects of the channel manager, items of the selected channel's list.
    CFeed* m_pSelectedFeed = nullptr;
    CSearchFeed* m_pSelectedSearch = nullptr;
    CTagFeed* m_pSelectedTag = nullptr;
    CFeedItem* m_pSelectedItem = nullptr;
    CTime m_selectionTime;       // when the selected item was chosen
    // The channel selection that waits for its load, and whether WM_QLT_LOAD_SELECTION is on its way.
    struct SQueuedSelection {
        wxView* sender; // only compared, never used: it may be gone by the load
        std::string url;
    };
    std::optional<SQueuedSelection> m_queuedSelection;
    bool m_selectionPosted = false;  // or the timer below runs for it
    // Loads of channel selections are spaced: in a run of them (each channel a refresh names for the
    // first time, keys held down) the list follows the last one at most this often, and the window is
    // not kept busy listing channels it leaves at once. A selection after a pause loads at once.
    static constexpr std::chrono::milliseconds kSelectionLoadSpacing{150};
    std::chrono::steady_clock::time_point m_selectionLoadedAt{};
    std::unique_ptr<wxTimer> m_selectionTimer;
    bool m_closed = false;       // OnCloseDocument ran
    // The script object and what it reaches of the program; made last, so gone first.
    std::unique_ptr<IScriptApplication> m_scriptApplication;
    std::unique_ptr<CHost_Proxy> m_scriptHost;

private:
    wxDECLARE_DYNAMIC_CLASS(CQLTDoc);
};
