// Messages that background work sends to the main window, and the event codes they carry in
// wParam. The main frame handles each on the user-interface thread and passes the code on to the
// views as a document update hint of the same number.
#pragma once

#include <cstdint>

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

inline constexpr unsigned WM_USER = 0x400;

// Messages to the main frame.
inline constexpr unsigned WM_QLT_MEDIA_EVENT = WM_USER + 100;      // media code, media back end
inline constexpr unsigned WM_QLT_TASK_EVENT = WM_USER + 102;       // channel-load or transfer code
inline constexpr unsigned WM_QLT_SHOW_CONTENT = WM_USER + 103;     // pane code, channel or null (sent)
inline constexpr unsigned WM_QLT_SETTINGS_CHANGED = WM_USER + 104; // 0, 0 (sent)
inline constexpr unsigned WM_QLT_STATUS_EVENT = WM_USER + 105;     // status code, count or 0
inline constexpr unsigned WM_QLT_REFRESH_EVENT = WM_USER + 106;    // refresh code, 0
inline constexpr unsigned WM_QLT_TRANSCODE_EVENT = WM_USER + 107;  // transcode code, sync task
inline constexpr unsigned WM_QLT_SYNC_EVENT = WM_USER + 108;       // sync code, sync task
inline constexpr unsigned WM_QLT_SHOW_POPUP = WM_USER + 111;       // NOTIFY_UPGRADE_READY, version manager
inline constexpr unsigned WM_QLT_HIDE_SPLASH = 8001;               // 0, 0 (sent)
inline constexpr unsigned WM_QLT_SPLASH_TEXT = 8002;               // 0, const char* step text (sent)
// Sent by the error report from any thread: lParam is a const std::string* holding the question
// "Quillet has encountered an error. ... Email this error report ...?", valid for the call. The
// frame asks it with Yes and No buttons and the warning icon and returns 1 for Yes, 0 otherwise.
inline constexpr unsigned WM_QLT_ASK_ERROR_REPORT = 8003;
// Sent by ShowMessageBox (core/MessageBox.h) from any thread: lParam is a const MessageBoxRequest*
// valid for the call. The frame shows the box with the application's title and returns the button.
inline constexpr unsigned WM_QLT_MESSAGE_BOX = 8004;
// Posted when a script event is raised off the user-interface thread: wParam the event number,
// lParam a heap std::vector<std::string> of its arguments that the frame deletes after handing them
// to the document's FireScriptEvent.
inline constexpr unsigned WM_QLT_SCRIPT_EVENT = 8005;
// Posted by the document when a channel selection waits for its list: the frame has the document
// load it (CQLTDoc::LoadQueuedSelection). Coming after the messages posted before it, the load lists
// the last channel chosen while they were handled.
inline constexpr unsigned WM_QLT_LOAD_SELECTION = 8006;
// Posted by a start-up load of the document when it is done: wParam the load (STARTUP_LOAD_...). The
// frame hands it to the document (CQLTDoc::OnStartupLoaded).
inline constexpr unsigned WM_QLT_STARTUP_LOADED = 8007;

// Posted by the single-instance listener with the text a second start handed over: lParam is a heap
// std::string that the frame deletes after passing it to the document's OpenURL.
inline constexpr unsigned WM_COPYDATA = 0x004A;

// Messages the channel tree posts to its own window.
inline constexpr unsigned WM_QLT_TREE_CHECK_CHANGED = WM_USER + 109;
inline constexpr unsigned WM_QLT_TREE_UPDATE_ITEM = WM_USER + 110;

// Command the frame posts to itself at the end of its creation; the document runs the second half
// of start-up on it.
inline constexpr unsigned ID_QLT_INITIALIZE = 8000;

// Event codes of WM_QLT_TASK_EVENT.
inline constexpr unsigned NOTIFY_LIBRARY_ITEMS_ADDED = 10060; // heap array of library items; the frame deletes the array
inline constexpr unsigned NOTIFY_FEED_LOAD_QUEUED = 10502;    // new CFeedUpdateInfo (sent); the frame deletes it
inline constexpr unsigned NOTIFY_FEED_LOAD_STARTED = 10503;   // new CFeedUpdateInfo; the frame deletes it
inline constexpr unsigned NOTIFY_FEED_UPDATED = 10504;        // the load's CFeedUpdateInfo; the frame deletes it
inline constexpr unsigned NOTIFY_FEED_LOAD_CANCELLED = 10506; // new CFeedUpdateInfo; the frame deletes it
inline constexpr unsigned NOTIFY_DOWNLOAD_STARTED = 10511;    // the download (owned by the download manager)
inline constexpr unsigned NOTIFY_DOWNLOAD_QUEUED = 10512;
inline constexpr unsigned NOTIFY_DOWNLOAD_SCHEDULED = 10513;
inline constexpr unsigned NOTIFY_DOWNLOAD_CHANGED = 10514;
inline constexpr unsigned NOTIFY_DOWNLOAD_COMPLETE = 10515;
inline constexpr unsigned NOTIFY_DOWNLOAD_SUSPENDED = 10516;
inline constexpr unsigned NOTIFY_DOWNLOAD_CANCELLED = 10517;
inline constexpr unsigned NOTIFY_DOWNLOAD_ERROR = 10518;
inline constexpr unsigned NOTIFY_SESSION_STATS = 10519;       // the BitTorrent session (not owned)
inline constexpr unsigned NOTIFY_DOWNLOAD_UPDATED = 10520;    // the download (its details changed)
inline constexpr unsigned NOTIFY_TAG_FEED_UPDATED = 10531;    // the load's CFeedUpdateInfo; the frame deletes it
inline constexpr unsigned NOTIFY_SEARCH_FEED_UPDATED = 10542; // heap copy of the search channel; the frame deletes it

// Event codes of WM_QLT_REFRESH_EVENT.
inline constexpr unsigned NOTIFY_REFRESH_ALL = 10027;  // every FeedRefreshInterval minutes
inline constexpr unsigned NOTIFY_REFRESH_TICK = 10028; // every 60 seconds

// Event codes of WM_QLT_MEDIA_EVENT.
inline constexpr unsigned NOTIFY_MEDIA_ENDED = 10521;    // the item or the back end that ended
inline constexpr unsigned NOTIFY_MEDIA_POSITION = 10522; // the position: a signed 32-bit value
inline constexpr unsigned NOTIFY_MEDIA_SIZE = 10523;     // the item whose picture size became known
inline constexpr unsigned NOTIFY_MEDIA_DURATION = 10524; // the item (or the length) whose duration became known

// Event codes of WM_QLT_STATUS_EVENT.
inline constexpr unsigned NOTIFY_REFRESH_COUNT = 10553; // lParam: loads about to be queued (sent)
inline constexpr unsigned NOTIFY_TAG_LOAD_DONE = 10555;

// Event codes of WM_QLT_TRANSCODE_EVENT.
inline constexpr unsigned NOTIFY_TRANSCODE_STARTED = 10600;
inline constexpr unsigned NOTIFY_TRANSCODE_PROGRESS = 10601;
inline constexpr unsigned NOTIFY_TRANSCODE_FINISHED = 10602;
inline constexpr unsigned NOTIFY_TRANSCODE_ERROR = 10603;

// Event codes of WM_QLT_SYNC_EVENT.
inline constexpr unsigned NOTIFY_SYNC_STARTED = 10605;
inline constexpr unsigned NOTIFY_SYNC_PROGRESS = 10606;
inline constexpr unsigned NOTIFY_SYNC_FINISHED = 10607;
inline constexpr unsigned NOTIFY_SYNC_QUEUED = 10608; // sent
inline constexpr unsigned NOTIFY_SYNC_ERROR = 10610;

// Event code of WM_QLT_SHOW_POPUP.
inline constexpr unsigned NOTIFY_UPGRADE_READY = 10750;

// Pane codes of WM_QLT_SHOW_CONTENT.
inline constexpr unsigned PANE_LIBRARY = 10000;
inline constexpr unsigned PANE_QUEUE = 10001;
inline constexpr unsigned PANE_CHANNEL = 10002;
inline constexpr unsigned PANE_SEARCH = 10017;
inline constexpr unsigned PANE_TAG = 10018;
