// The rules of the library list (the content pane while the library is chosen): one row per media
// file whose download is complete, grouped by media type and then by date, newest first, with a
// preview of the file's thumbnail and the channel item's description under the title. The window
// (ui/gui/lists/LibraryListView) asks this class which rows to keep, what the rows show, what the
// commands act on and when they are enabled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Time.h"
#include "ui/lists/ReportLayout.h"
#include "ui/lists/ReportTable.h"

class CDownload;
class CLibraryItem;
class CLibraryList;
class CStoredThumbnail;

// Item indexes of the library list's columns.
enum : int {
    LIBRARY_COLUMN_STATUS = 0,
    LIBRARY_COLUMN_MEDIA_TYPE = 1,
    LIBRARY_COLUMN_RATING = 2,
    LIBRARY_COLUMN_CHANNEL = 3,
    LIBRARY_COLUMN_TITLE = 4,
    LIBRARY_COLUMN_FILE_NAME = 5,
    LIBRARY_COLUMN_DATE = 6,
    LIBRARY_COLUMN_CONTENT_TYPE = 7,
    LIBRARY_COLUMN_CATEGORY = 8,
    LIBRARY_COLUMN_AUTHOR = 9,
    LIBRARY_COLUMN_DURATION = 10,
};

// Icons of the media-type column (the list's own image list).
inline constexpr int LIBRARY_ICON_VIDEO = 1;
inline constexpr int LIBRARY_ICON_AUDIO = 2;

inline constexpr const char* LIBRARY_LAYOUT_NAME = "Library";

// The group headings' captions are drawn in this blue, with a line of the lighter blue under each
// heading's row (0xRRGGBB).
inline constexpr uint32_t LIBRARY_HEADING_TEXT_RGB = 0x124496;
inline constexpr uint32_t LIBRARY_HEADING_LINE_RGB = 0x7BA4E0;

// The library list's commands (its context menu).
enum : int {
    ID_LIBRARY_DELETE = 9000,
    ID_LIBRARY_CLEAR_CANCELLED = 10062,
    ID_LIBRARY_PREVIEW = 10080,
    ID_LIBRARY_TAG_THIS = 10081,
    ID_LIBRARY_BLOG_THIS = 10082,
    ID_LIBRARY_DELETE_ALL = 10088,
    ID_LIBRARY_DOWNLOAD = 10089,
    ID_LIBRARY_DOWNLOAD_ALL = 10090,
    ID_LIBRARY_SHOW_DESCRIPTIONS = 10091,
    ID_LIBRARY_SHOW_GROUP_HEADER = 10092,
    ID_LIBRARY_EXPAND_ALL = 10093,
    ID_LIBRARY_COLLAPSE_ALL = 10094,
    ID_LIBRARY_SAVE_AS = 10095,
    ID_LIBRARY_SYNCHRONIZE = 10100,
    ID_LIBRARY_SHOW_ITEM = 10103,
    ID_LIBRARY_CUSTOMIZE_LAYOUT = 10141,
};

// A duration in whole seconds as the list shows it: "--" for 0, "m:ss" under an hour, "h:mm:ss"
// with the hour of the day (whole days are not shown: 25 hours shows 1:00:00).
std::string FormatLibraryDuration(int64_t seconds);

// The height of a preview with a thumbnail: `textHeight` is the height of the preview's text lines
// with their margins (0: no text), `lineHeight` that of one line, `thumbnailHeight` the thumbnail's
// (0: none). A thumbnail taller than the text makes room for itself and one more line.
int LibraryPreviewHeight(int textHeight, int lineHeight, int thumbnailHeight);
// The lines of description a preview shows at most.
inline constexpr int LIBRARY_PREVIEW_LINES = 2;

// One library row: the item (not owned: the library manager's) and what the cells need of it, taken
// when the row is made and again by Refresh (the duration and the thumbnail change when the player
// reads the file's media facts). The status cell shows the item's download as it is when drawn, but
// the row sorts by the state Refresh took: a download changes state on its worker at any moment, and
// rows sorted by what moves while they are sorted are in no order.
class CLibraryItemRecord : public CReportRecord {
public:
    CLibraryItemRecord(CLibraryItem* item, const CLibraryList* list);
    CLibraryItem* GetItem() const { return m_item; }
    // Takes the duration, thumbnail and download state again.
    void Refresh();
    SReportCell GetCell(int itemIndex) const override;
    // As the cells sort, without making them (lists sort often).
    int Compare(const CReportRecord& other, int itemIndex) const override;
    // The description as plain text (made when first asked).
    const std::string& GetPreviewText() const;
    std::string MakePreview() const override { return GetPreviewText(); }
    bool IsBold() const;
    bool IsCellBold(int) const override { return IsBold(); }
    // Whether the row has a preview to show: a description or a thumbnail.
    bool HasPreview() const;

private:
    CLibraryItem* m_item;
    const CLibraryList* m_list;
    int32_t m_mediaKind = 0;
    std::string m_shortName, m_mimeType, m_typeDescription;
    int64_t m_duration = 0;
    int m_state = -1; // of the item's download when last refreshed; -1 without one
    std::shared_ptr<const CStoredThumbnail> m_thumbnail;
    mutable bool m_previewMade = false;
    mutable std::string m_previewText;
};

class CLibraryList {
public:
    // The list's built-in columns, sort (date, newest first) and groups (media type, then date).
    static std::vector<SReportColumnDef> Columns();
    static std::vector<SReportSort> DefaultSort();
    static std::vector<int> DefaultGroups();

    CReportTable& GetTable() { return m_table; }
    const CReportTable& GetTable() const { return m_table; }

    // "Now" for the date cells and their age groups (set when the rows are listed).
    void SetNow(const CTime& now) { m_now = now; }
    const CTime& GetNow() const { return m_now; }
    // Whether rows carry their preview (thumbnail and description).
    void SetShowPreview(bool show) { m_showPreview = show; }
    bool IsShowingPreview() const { return m_showPreview; }
    // Whether any row shows a preview now (previews on, and a row with a description or thumbnail).
    bool AnyRowShowsPreview() const;

    // The row of the item, or null.
    CLibraryItemRecord* Find(const CLibraryItem* item) const;
    // The first row (in the order of adding) whose item has the download, or null.
    CLibraryItemRecord* FindByDownload(const CDownload* download) const;
    std::vector<CLibraryItem*> GetItems() const;

    // Rows for the items whose download is complete and that have none yet, in the array's order;
    // the rows made.
    std::vector<CLibraryItemRecord*> AddComplete(const std::vector<CLibraryItem*>& items);
    // A finished download's items: when any of them has a row, those rows are refreshed (returned)
    // and nothing is added; otherwise rows are added for the complete ones (returned).
    std::vector<CLibraryItemRecord*> OnRowsSaved(const std::vector<CLibraryItem*>& items, bool& refreshed);
    // Removes the rows of the items. `rows` are the rows as shown, top to bottom (null: a group
    // heading); `beforeRemove` sees each row just before it goes. Returns the item to focus
    // afterwards: the first row below a removed one that holds an item not being removed (for
    // several items, the one below the last removed row), or null.
    CLibraryItem* Remove(const std::vector<CLibraryItem*>& items, const std::vector<CReportRecord*>& rows,
                         const std::function<void(CReportRecord*)>& beforeRemove = nullptr);
    void RemoveAll();

    // Play next / previous: from the focused row, the first row further down (up) whose item is
    // complete, else the first one further down (up) that holds an item; null when none (or no
    // focused row). Group headings (null rows) are passed over, and so are the rows whose item is the
    // file `endedFile` (the next item after one that played to its end is another file; an empty
    // name passes no row over).
    static CLibraryItemRecord* ChooseNext(const std::vector<CReportRecord*>& rows, const CReportRecord* focused,
                                          bool forward, const std::string& endedFile = {});

    // What the list's state says about the commands.
    struct SCommandState {
        bool focused = false;   // a focused row that holds an item
        size_t selected = 0;    // selected rows that hold an item
        size_t records = 0;     // rows of the list
        bool online = true;
        bool blogURL = false;   // the setting BlogURL is set
    };
    // Whether the command is enabled.
    static bool IsCommandEnabled(int id, const SCommandState& state);
    // Download and Download All: the items whose download can be started (states 0, 1, 8, 9, 13).
    static std::vector<CLibraryItem*> DownloadTargets(const std::vector<CLibraryItem*>& items);
    // Clear Cancelled: the items whose download is cancelled.
    static std::vector<CLibraryItem*> CancelledItems(const std::vector<CLibraryItem*>& items);
    // A click (on the status column) or a double click (anywhere) on an item's row: play it when its
    // download is complete, else start its download.
    enum class EClick { Nothing, Play, Download };
    static EClick ClickAction(const CLibraryItem* item, int itemIndex, bool doubleClick);

private:
    CReportTable m_table;
    std::unordered_map<const CLibraryItem*, CLibraryItemRecord*> m_rows;
    // The rows of each download, in the order of adding (a transfer's hint names its download).
    std::unordered_map<const CDownload*, std::vector<CLibraryItemRecord*>> m_byDownload;
    CTime m_now = CTime::GetCurrentTime();
    bool m_showPreview = true;
};
