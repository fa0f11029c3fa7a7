/*
 * Fills three kinds of popup with text, link and icon items placed at pixel coordinates, and shows
 * them through the shared popup base class. Each fill first removes the items of the one before,
 * then adds its own and calls Show last, so the window opens with its contents complete. The ids
 * and URLs set on link items travel with the click event, which carries the item itself to the
 * owner. The constructors fix size and timing beforehand, and the layouts read the size back to
 * place their right-hand edges.
 */
#include "ui/gui/controls/NotifyPopups.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/sound.h>

#include "channels/Feed.h"
#include "core/QLTApp.h"
#include "core/ResourceStrings.h"
#include "core/SizeFormatter.h"
#include "platform/HttpClient.h"
#include "platform/ProgramData.h"
#include "services/UpgradeManager.h"
#include "transfers/Download.h"
#include "ui/gui/controls/Gripper.h"
#include "ui/gui/controls/ProgramIcons.h"
#include "ui/gui/frame/ProgramImages.h"

namespace {
constexpr int POPUP_WIDTH = 340;
constexpr int NEW_ITEMS_HEIGHT = 180;
constexpr int DOWNLOAD_HEIGHT = 74;
constexpr int UPGRADE_WIDTH = 240;
constexpr int UPGRADE_HEIGHT = 200;
constexpr int LINE_HEIGHT = 16;

// Pictures of the popups' icons, in the program's data folder.
const char* const PROGRAM_ICON = "Quillet32.png";
const char* const CHANNEL_ICON = "PopupChannel.png";
const char* const ITEM_ICON = "PopupItem.png";
const char* const ARRIVAL_SOUND = "type.wav";
// The close button's picture.
constexpr int CLOSE_BUTTON_ICON = 233;

// Right and bottom are the first pixels outside the rectangle: corners (6, 8) and (334, 28) give a
// size of 328 x 20.
wxRect FromCorners(int left, int top, int right, int bottom)
{
    return wxRect(wxPoint(left, top), wxSize(right - left, bottom - top));
}

// Applies the settings the popups share, including the common width; a popup of another width sets
// its size again afterwards.
void SetUpPopup(CPopupControl& popup, int height, int showDelay)
{
    popup.SetPopupSize(wxSize(POPUP_WIDTH, height));
    popup.SetShowDelay(showDelay);
    popup.SetAnimateDelay(400);
    popup.SetTransparency(220);
    popup.SetPopupAnimation(CPopupControl::ANIMATION_SLIDE);
    popup.AllowMove(true);
}

// The popup owns the new item and the pointer returned is only borrowed, good until the popup's
// items are removed. The cast back is sound because the object was made as an Item just above.
template <class Item> Item* AddIcon(CPopupControl& popup, const wxRect& rect, const char* picture)
{
    auto item = std::make_unique<Item>(rect);
    item->SetIcon(LoadProgramBitmap(picture));
    return static_cast<Item*>(popup.AddItem(std::move(item)));
}
} // namespace

void PlayProgramSound(const std::string& fileName)
{
    const wxString path = wxString::FromUTF8(GetProgramDataFile(fileName));
    if (!wxFileName::FileExists(path))
        return;
    // Holds back wxWidgets' log messages while the file is loaded and started, so a sound that
    // cannot be played does not bring up an error message.
    wxLogNull quiet;
    wxSound sound(path);
    if (sound.IsOk())
        sound.Play(wxSOUND_ASYNC);
}

CNotifyPopupControl::CNotifyPopupControl()
{
    SetUpPopup(*this, NEW_ITEMS_HEIGHT, 15000);
    SetTheme(std::make_unique<CPopupTheme2005>());
}

void CNotifyPopupControl::ShowNewItems(wxWindow* owner, std::vector<std::unique_ptr<CFeedItem>> items)
{
    RemoveAllItems();
    if (items.empty())
        return;
    const int w = GetPopupSize().x;
    const int h = GetPopupSize().y;

    auto* title = AddItem(std::make_unique<CPopupItem>(FromCorners(6, 8, w - 6, 28),
                                                       LoadResourceString(IDS_NEW_ITEMS_ARRIVED)));
    title->SetBold(true);
    title->SetTextColour(*wxWHITE);
    AddIcon<CPopupItem>(*this, FromCorners(w - 44, 32, w - 12, 64), PROGRAM_ICON);

    // The items belong to one channel, so the first one supplies the channel's title and URL. The
    // reference points into the list and must not be used after the list is cleared below.
    const CFeedItem& first = *items.front();
    AddIcon<CPopupItem>(*this, FromCorners(8, 32, 24, 48), CHANNEL_ICON);
    auto* channel = static_cast<CURLPopupItem*>(
        AddItem(std::make_unique<CURLPopupItem>(FromCorners(28, 32, w - 44, 48), first.FeedTitle)));
    channel->SetBold(true);
    channel->SetTextColour(ColourFromBGR(0x943000));
    channel->SetID(ID_POPUP_OPEN_CHANNEL);
    channel->SetURL(first.FeedURL);
    channel->SetHyperLink(true);

    int y = 50;
    bool more = false;
    for (const auto& feedItem : items) {
        // Keeps the bottom 28 pixels free of item lines. At a height of 180 the limit is 152:
        // lines start at 50, 66 and so on up to 146, which makes seven, and an eighth item would
        // start at 162 and only sets the flag.
        if (y >= h - 28) {
            more = true; // counted, not shown
            continue;
        }
        AddIcon<CPopupItem>(*this, FromCorners(32, y, 48, y + LINE_HEIGHT), ITEM_ICON);
        auto* line = static_cast<CFeedItemPopupItem*>(AddItem(
            std::make_unique<CFeedItemPopupItem>(FromCorners(50, y, w - 48, y + LINE_HEIGHT), feedItem->Title)));
        line->SetURL(feedItem->FeedURL);
        line->SetItemGUID(feedItem->ItemGUID);
        line->SetID(ID_POPUP_OPEN_ITEM);
        line->SetHyperLink(true);
        y += LINE_HEIGHT;
    }
    if (more) {
        auto* moreItem = AddItem(
            std::make_unique<CPopupItem>(FromCorners(50, y + 16, w - 44, y + 32), LoadResourceString(IDS_MORE_ITEMS)));
        moreItem->SetTextColour(ColourFromBGR(0x808080));
    }
    items.clear();

    Show(owner);
    PlayProgramSound(ARRIVAL_SOUND);
}

CDownloadPopupControl::CDownloadPopupControl()
{
    SetUpPopup(*this, DOWNLOAD_HEIGHT, 7500);
}

void CDownloadPopupControl::ShowDownload(wxWindow* owner, const std::string& url, int64_t bytesDone)
{
    RemoveAllItems();
    const int w = GetPopupSize().x;

    AddItem(std::make_unique<CPopupItem>(FromCorners(46, 16, 270, 41), "Download Complete"))->SetBold(true);
    auto* link = AddItem(std::make_unique<CPopupItem>(FromCorners(46, 29, w - 8, 54), StripUrlUserInfo(url)));
    link->SetTextColour(ColourFromBGR(0xB23D00));
    link->SetHyperLink(true);
    // Used when there is no application object to ask. It is a named local so that the reference
    // below stays valid for the rest of the function.
    const CSizeFormatter ownFormatter;
    const CSizeFormatter& formatter = GetQLTApp() ? GetQLTApp()->GetSizeFormatter() : ownFormatter;
    const std::string size = formatter.FormatSize(static_cast<double>(bytesDone));
    AddItem(std::make_unique<CPopupItem>(FromCorners(46, 42, w - 8, 92), size + " transferred."));
    AddIcon<CPopupItem>(*this, FromCorners(5, 12, 17, 24), PROGRAM_ICON);

    Show(owner);
}

// Only reads the URL and the byte count; the popup keeps no pointer to the download.
void CDownloadPopupControl::ShowDownload(wxWindow* owner, const CDownload& download)
{
    ShowDownload(owner, download.GetURL(), download.GetBytesDone());
}

CUpgradePopupControl::CUpgradePopupControl()
{
    SetUpPopup(*this, UPGRADE_HEIGHT, 15000);
    // Must follow SetUpPopup, which has just set the common width of 340.
    SetPopupSize(wxSize(UPGRADE_WIDTH, UPGRADE_HEIGHT));
    SetTheme(std::make_unique<CPopupTheme>());
}

bool CUpgradePopupControl::ShowUpgrade(wxWindow* owner, const CVersionManager& manager)
{
    RemoveAllItems();
    const int w = GetPopupSize().x;

    auto* icon = AddItem(std::make_unique<CPopupItem>(FromCorners(4, 4, 22, 20)));
    wxBitmap picture = LoadProgramBitmap(PROGRAM_ICON);
    // A picture that failed to load is not converted or scaled, and its item stays empty.
    if (picture.IsOk())
        icon->SetIcon(wxBitmap(picture.ConvertToImage().Scale(16, 16, wxIMAGE_QUALITY_HIGH)));
    auto* close = AddItem(std::make_unique<CPopupItem>(FromCorners(w - 16, 6, w - 4, 18)));
    close->SetIcon(ProgramIcon(CLOSE_BUTTON_ICON, 12));
    close->SetID(ID_POPUP_CLOSE_UPGRADE);
    close->SetHyperLink(true);
    // At a width of 240 the title ends at 220, clear of the close button, which spans 224 to 236.
    AddItem(std::make_unique<CPopupItem>(FromCorners(25, 6, w - 20, 22), "Quillet Upgrade"))->SetBold(true);

    std::vector<std::string> files;
    manager.GetLocalFiles(files);
    // The title row is already added by now, so it is taken out again and Show is not reached.
    if (files.empty()) {
        RemoveAllItems();
        return false;
    }
    auto* install = static_cast<CURLPopupItem*>(
        AddItem(std::make_unique<CURLPopupItem>(FromCorners(4, 40, w - 4, 58), "Install Upgrade")));
    install->SetCentred(true);
    install->SetWordWrap(true);
    install->SetBold(true);
    install->SetTextColour(wxColour(0x00, 0x30, 0x94));
    install->SetHyperLink(true);
    install->SetID(ID_POPUP_INSTALL_UPGRADE);
    install->SetURL(files.front());
    // The two texts take 80 to 118 and 120 to 158, two pixels apart and within the height of 200.
    // The first pair fixes the element type of the list, and the second is converted to it.
    for (auto [text, top] : {std::pair{manager.GetDescription(), 80}, {manager.GetComments(), 120}}) {
        auto* line = AddItem(std::make_unique<CPopupItem>(FromCorners(4, top, w - 4, top + 38), text));
        line->SetCentred(true);
        line->SetWordWrap(true);
    }

    Show(owner);
    PlayProgramSound(ARRIVAL_SOUND);
    return true;
}
