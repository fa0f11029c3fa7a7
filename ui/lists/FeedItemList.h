// The rules of the channel item list (the content pane of a channel, the queue, a saved search or a
// tag): one row per item that is not removed, a child row per enclosure of the item, and for a
// BitTorrent enclosure grandchild rows for the torrent's files (an "EMPTY" placeholder row until the
// enclosure row is first expanded). What each row shows, which download a row stands for, where the
// focus goes after a delete, which item plays next and which commands are enabled are decided here;
// the window (ui/gui/lists/FeedItemListView) only asks.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Time.h"
#include "ui/lists/ReportLayout.h"
#include "ui/lists/ReportTable.h"

class CBitTorrentDownload;
class CDownload;
class CFeedItem;

// Item indexes of the item list's columns.
enum : int {
    FEED_ITEM_COLUMN_STATUS = 0,
    FEED_ITEM_COLUMN_TITLE = 1,
    FEED_ITEM_COLUMN_DATE = 2,
    FEED_ITEM_COLUMN_SIZE = 3,
};

inline constexpr const char* FEED_ITEMS_LAYOUT_NAME = "FeedItems";
// The file name of the placeholder row of a torrent enclosure not expanded yet.
inline constexpr const char* FEED_ITEM_PLACEHOLDER_FILE = "EMPTY";

// The title icon of an item row: by the media kind of its enclosures.
enum class EFeedItemIcon { Plain = 0, Video = 1, Audio = 2, Torrent = 3 };

// The commands of the list (its context menu and keys).
enum : int {
    ID_FEED_ITEM_PREVIEW = 10042,
    ID_FEED_ITEM_DOWNLOAD = 10040,
    ID_FEED_ITEM_DOWNLOAD_ALL = 10041,
    ID_FEED_ITEM_MARK_ALL_READ = 32893,
    ID_FEED_ITEM_MARK_UNREAD = 32857,
    ID_FEED_ITEM_DELETE = 9000,
    ID_FEED_ITEM_TAG_THIS = 10043,
    ID_FEED_ITEM_BLOG_THIS = 10044,
    ID_FEED_ITEM_CANCEL = 10046,
    ID_FEED_ITEM_CANCEL_ALL = 10047,
    ID_FEED_ITEM_SHOW_DESCRIPTIONS = 32861,
    ID_FEED_ITEM_CUSTOMIZE_LAYOUT = 10141,
    ID_FEED_ITEM_SYNCHRONIZE = 10100,
};

// What the status cell of an item row decides from: the state, bytes done, length and error text of
// each enclosure's download, in enclosure order.
struct SFeedItemDownload {
    int state = 0;
    int64_t bytesDone = 0;
    int64_t contentLength = -1;
    std::string error;
};
// The status of an item row: no enclosure, the "no download" icon; any enclosure downloading, the
// progress of the first such (no bar while its length is unknown); else the state of the first
// complete download, or of the first enclosure's.
SReportCell MakeFeedItemStatusCell(const std::vector<SFeedItemDownload>& enclosures);

// Turns an item's description (HTML) into the plain text of its preview line.
using FeedItemTextFunction = std::function<std::string(const std::string&)>;

// One item row. The item is the selected channel's (not owned).
class CFeedItemRecord : public CReportRecord {
public:
    // `preview`: the plain text of the preview line (the item's description, or its library item's),
    // shown under the title while `*showPreview` is true (null: never).
    CFeedItemRecord(CFeedItem* item, std::string preview, const CTime& now, const bool* showPreview = nullptr);
    // The preview line made from `description` by `toText` (null: the description as it is) when it
    // is first asked for, so that a long list does not convert the descriptions of rows never shown.
    CFeedItemRecord(CFeedItem* item, std::string description, std::shared_ptr<const FeedItemTextFunction> toText,
                    const CTime& now, const bool* showPreview = nullptr);
    CFeedItem* GetItem() const { return m_item; }
    EFeedItemIcon GetTitleIcon() const { return m_icon; }
    // The icon and the MIME type of the content type that chose it.
    void SetTitleIcon(EFeedItemIcon icon, std::string mimeType);
    const std::string& GetPreview() const;
    // The stored thumbnail of the item's library file, shown beside the preview (null: none).
    void SetThumbnail(std::shared_ptr<const CStoredThumbnail> thumbnail) { m_thumbnail = std::move(thumbnail); }
    const std::shared_ptr<const CStoredThumbnail>& GetThumbnail() const { return m_thumbnail; }
    // The size cell shows the download's length (the last one given wins); the row sorts by the
    // state its enclosures' downloads have now (the state cell shows them as they are when drawn,
    // but a transfer changes state on its worker at any moment: the order the control sorts by moves
    // only here, on the window's thread).
    void UpdateDownload(CDownload* download);
    SReportCell GetCell(int itemIndex) const override;
    int Compare(const CReportRecord& other, int itemIndex) const override;

private:
    CFeedItem* m_item;
    mutable std::string m_preview;   // the preview line, or the description it is made of until then
    mutable bool m_previewMade = true;
    std::shared_ptr<const FeedItemTextFunction> m_toText;
    std::shared_ptr<const CStoredThumbnail> m_thumbnail;
    EFeedItemIcon m_icon = EFeedItemIcon::Plain;
    std::string m_iconType;
    const bool* m_showPreview;
    SReportCell m_date;
    int64_t m_length = -1;
    int m_state = -1; // of the row's download (RowDownload) when last updated; -1 none
};

// One enclosure row: its download (the download manager's). Its cells show the download as it is
// when drawn; the row sorts by its state and length as UpdateDownload took them.
class CFeedItemEnclosureRecord : public CReportRecord {
public:
    explicit CFeedItemEnclosureRecord(CDownload* download) : m_download(download) { UpdateDownload(); }
    CDownload* GetDownload() const { return m_download; }
    void UpdateDownload();
    SReportCell GetCell(int itemIndex) const override;
    int Compare(const CReportRecord& other, int itemIndex) const override;

private:
    CDownload* m_download;
    int m_state = -1;
    int64_t m_length = -1;
};

// One file of a torrent enclosure (or the placeholder "EMPTY").
class CFeedItemFileRecord : public CReportRecord {
public:
    CFeedItemFileRecord(CDownload* download, std::string path) : m_download(download), m_path(std::move(path)) {}
    CDownload* GetDownload() const { return m_download; }
    const std::string& GetPath() const { return m_path; }
    bool IsPlaceholder() const { return m_path == FEED_ITEM_PLACEHOLDER_FILE; }
    SReportCell GetCell(int itemIndex) const override;
    // The files of one torrent share its transfer: by status they keep their order.
    int Compare(const CReportRecord& other, int itemIndex) const override;

private:
    CDownload* m_download;
    std::string m_path;
};

// The state the commands are enabled by.
struct SFeedItemCommandState {
    bool hasFocused = false;  // a focused row
    int focusedState = -1;    // the state of the focused row's download; -1 without one
    bool focusedIsFile = false; // the focused row is a file of a torrent enclosure
    bool hasSelection = false;
    bool hasRows = false;
    bool online = true;
    bool previewShown = false;
};

class CFeedItemList {
public:
    // The list's columns (Status, Title, Date, hidden Size) and its sort (Date, newest first).
    static std::vector<SReportColumnDef> Columns();
    static std::vector<SReportSort> DefaultSort();

    CReportTable& GetTable() { return m_table; }
    const CReportTable& GetTable() const { return m_table; }
    const std::string& GetShownURL() const { return m_url; }
    // Preview lines (the descriptions under the titles).
    bool IsPreviewShown() const { return m_showPreview; }
    void SetPreviewShown(bool shown) { m_showPreview = shown; }
    // Whether any row shows a preview now (previews on, and a row with a preview text or thumbnail).
    bool AnyRowShowsPreview() const;

    // The rows of a channel's items (removed ones left out) with their enclosure rows. `toText`
    // turns a description into its preview text. The list of `url`'s items is read as it is: the
    // caller holds the channel manager's lock.
    void Fill(const std::string& url, const std::vector<CFeedItem*>& items, const FeedItemTextFunction& toText,
              const CTime& now);
    // Empties the list; the rows are handed to the caller, to be deleted once the window let go of them.
    std::vector<std::unique_ptr<CReportRecord>> Clear();
    // The row of the item of the channel URL and GUID (the first in the table's order), or null.
    CFeedItemRecord* Find(const std::string& feedURL, const std::string& guid) const;
    // The enclosure rows of the download, in the table's order.
    std::vector<CFeedItemEnclosureRecord*> EnclosuresOf(const CDownload* download) const;
    // The item row is about to leave the table: the lookups above forget it and its enclosure rows.
    void Forget(const CFeedItemRecord* row);

    // The file rows of an enclosure row being expanded: its torrent's files (each once); none when
    // the enclosure is not a torrent, or its file list cannot be read. False when the row is not a
    // torrent enclosure (nothing to change).
    static bool ExpandedFiles(const CFeedItemEnclosureRecord& enclosure,
                              std::vector<std::unique_ptr<CReportRecord>>& files);

    // The torrent download of an enclosure row whose .torrent file must be fetched before its files
    // can be listed (no metainfo yet, online); null when ExpandedFiles can answer at once.
    static CBitTorrentDownload* FileListToFetch(const CFeedItemEnclosureRecord& enclosure);

    // The item of a row: its own, its parent's or its grandparent's.
    static CFeedItemRecord* ItemRowOf(const CReportRecord* record);
    static CFeedItem* ItemOf(const CReportRecord* record);
    // The download of a row: an enclosure's or file's own; for an item row the first complete
    // enclosure download, else the first enclosure's; null without enclosure.
    static CDownload* RowDownload(const CReportRecord* record);
    // The item rows among the records (enclosure and file rows skipped), in order.
    static std::vector<CFeedItemRecord*> ItemRows(const std::vector<CReportRecord*>& records);

    // The item to focus after the deleted items went: the item row after the (last) deleted one in
    // the shown order; null when none follows.
    static CFeedItem* FocusAfterDelete(const std::vector<CReportRecord*>& shown, const std::vector<CFeedItem*>& deleted);
    // The item row to play after (or before) the focused row in the shown order: the nearest whose
    // first enclosure's download is complete, else the nearest item row; null at the end. The rows
    // `passOver` names are passed over (the next item after one that played to its end plays another
    // file); none without it.
    using RowTest = std::function<bool(const CFeedItemRecord&)>;
    static CFeedItemRecord* NextItem(const std::vector<CReportRecord*>& shown, const CReportRecord* focused,
                                     const RowTest& passOver = {});
    static CFeedItemRecord* PreviousItem(const std::vector<CReportRecord*>& shown, const CReportRecord* focused,
                                         const RowTest& passOver = {});

    // Whether a command is enabled, and whether Show Descriptions is checked.
    static bool IsCommandEnabled(int id, const SFeedItemCommandState& state);

private:
    static std::string Key(const std::string& feedURL, const std::string& guid);

    CReportTable m_table;
    std::string m_url;
    bool m_showPreview = false;
    // Beside the table, for the lookups of the hints (one per row of a list of thousands): the item
    // rows by channel URL and GUID, the enclosure rows by download. Fill, Clear and Forget keep them.
    std::unordered_map<std::string, std::vector<CFeedItemRecord*>> m_rows;
    std::unordered_map<const CDownload*, std::vector<CFeedItemEnclosureRecord*>> m_enclosures;
};

// The preview text of a description: its plain text, at most three lines of at most 200 characters
// (cut ones end in "...").
std::string MakeFeedItemPreview(const std::string& plainText);
