// The two notification popups of the main window: the new-items popup, which lists the items a
// channel refresh brought, and the download popup, shown when a transfer completes. Their size and
// timing are set when they are made; clicks on their links reach the owner (EVT_QLT_POPUP_ITEM_CLICK).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ui/gui/controls/PopupControl.h"

class CDownload;
class CFeedItem;
class CVersionManager;

// Ids of the popups' link items.
enum : int {
    ID_POPUP_OPEN_CHANNEL = 10002,
    ID_POPUP_OPEN_ITEM = 10003,
    ID_POPUP_CLOSE_UPGRADE = 10611,
    ID_POPUP_INSTALL_UPGRADE = 10612,
};

// 340 x 180, shown for 15 s, 400 ms to come and go, translucent (220), sliding, movable.
class CNotifyPopupControl : public CPopupControl {
public:
    CNotifyPopupControl();

    // Fills and shows the popup for the new items of one channel (the list is never empty): the
    // channel's title as a link, then one link line per item while there is room, and "More..." when
    // some did not fit. The items are freed once handled. Plays the arrival sound when there is one.
    void ShowNewItems(wxWindow* owner, std::vector<std::unique_ptr<CFeedItem>> items);
};

// 340 x 74, shown for 7.5 s, 400 ms to come and go, translucent (220), sliding, movable.
class CDownloadPopupControl : public CPopupControl {
public:
    CDownloadPopupControl();

    // Fills and shows the popup for a finished download: its URL without the user name and password
    // (a link that only closes the popup) and the bytes it transferred.
    void ShowDownload(wxWindow* owner, const std::string& url, int64_t bytesDone);
    // The same for a download (it stays its manager's).
    void ShowDownload(wxWindow* owner, const CDownload& download);
};

// 240 x 200, shown for 15 s, 400 ms to come and go, translucent (220), movable.
class CUpgradePopupControl : public CPopupControl {
public:
    CUpgradePopupControl();

    // Fills and shows the popup for a downloaded upgrade: the title "Quillet Upgrade", a close
    // button, the link "Install Upgrade" (its URL the first complete file of the manager's current
    // upgrade) and the manager's description and comments. Shows nothing, and returns false, while
    // no file is complete.
    bool ShowUpgrade(wxWindow* owner, const CVersionManager& manager);
};

// Plays a sound file of the program's data folder without waiting; nothing when the file is missing
// or the system cannot play it.
void PlayProgramSound(const std::string& fileName);
