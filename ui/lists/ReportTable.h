// The engine of every list of the main window: what a row shows in each column (a cell), how rows
// sort and group, and the table of rows a list keeps. The windows (ui/gui/lists) only draw what the
// cells say; every text, icon, sort key and group is decided here.
//
// A list derives a record class from CReportRecord (one object per row, owned by the table) and
// answers GetCell for each of its columns' item indexes. The cell's kind chooses how it is drawn.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class CStoredThumbnail;
class CReportRecord;

// How a cell is drawn.
enum class EReportCellKind {
    Text,       // the caption
    Status,     // an icon of the status list and the caption; a progress bar when `progress` is set
    Progress,   // a bar of done / total and its percentage (nothing when the total is unknown)
    FileName,   // the icon of the file's type, then the caption
    LabelCount, // the caption followed by a count in brackets (no count when `count` < 0)
};

// What a cell sorts by: a number, a text (case-insensitive) or nothing (every cell equal).
struct SReportSortKey {
    enum class EType { None, Number, Text } type = EType::None;
    double number = 0;
    std::string text;

    static SReportSortKey Number(double value) { return {EType::Number, value, {}}; }
    static SReportSortKey Text(std::string value) { return {EType::Text, 0, std::move(value)}; }
    static SReportSortKey Equal() { return {}; }
};

// Three-way comparison of two keys: negative, 0 or positive. Keys of different types compare by type.
int CompareSortKeys(const SReportSortKey& a, const SReportSortKey& b);
// The comparison of two text keys (case-insensitive): -1, 0 or 1.
int CompareSortTexts(const std::string& a, const std::string& b);

// A progress of `done` out of `total` bytes. A total of 0 or less (-1: unknown) draws nothing.
struct SReportProgress {
    int64_t done = 0;
    int64_t total = -1;
    // Whether a bar can be drawn: a known total above 0 and done below it.
    bool IsDrawn() const { return total > 0 && done >= 0 && done < total; }
    // 0 to 1; 0 when the bar is not drawn (the total is never divided by when unknown or 0).
    double Fraction() const;
    // The pixels of a bar `width` pixels wide that are filled: floor(done x width / total); 0 when
    // the bar is not drawn.
    int FilledPixels(int width) const;
    // "25.0%" (one decimal); empty when the bar is not drawn.
    std::string PercentText() const;
    // Whether the bar carries its percentage.
    bool showPercent = true;
};

struct SReportCell {
    EReportCellKind kind = EReportCellKind::Text;
    std::string caption;
    int icon = -1;          // index into the status icon list (Status) or -1: no icon
    std::string mimeType;   // FileName: the MIME type the icon comes from (else the caption's extension)
    int64_t count = -1;     // LabelCount: the count shown after the caption
    bool progress = false;  // Status: a progress bar in place of the icon
    SReportProgress bar;    // Status with `progress`, and Progress cells
    std::string preview;    // grey lines under the caption (the row grows to show them); "" none
    // Set in place of `preview` by rows whose preview text is costly to make: the record makes it
    // (MakePreview) only when the cell is drawn; measuring the row needs only to know there is one.
    const CReportRecord* previewOf = nullptr;
    int32_t previewColour = -1; // the preview's colour as 0xRRGGBB in place of grey; -1 grey
    std::shared_ptr<const CStoredThumbnail> thumbnail; // a picture beside the preview; null none
    bool bold = false;
    // What a person reads when pointing at the cell: a state cell's caption, which its drawing may
    // leave out for want of room (a failure's own text, however long), and what the row adds to it.
    // Empty: no tip.
    std::string toolTip;
    SReportSortKey sortKey; // what the column sorts by
    int64_t group = 0;      // the group the row falls in when the list is grouped by this column
    std::string groupCaption;
    // Groups sort by this key (ascending), so that e.g. older date groups come first.
    int64_t groupOrder = 0;
};

// One row of a list. Records are owned by their table; a record may own child records, shown as
// rows under it that the user expands (the table lists the top-level records only).
class CReportRecord {
public:
    virtual ~CReportRecord() = default;
    // The cell of the column with this item index.
    virtual SReportCell GetCell(int itemIndex) const = 0;
    // Whether the cell is drawn bold (lists that know it without making the cell say so faster).
    virtual bool IsCellBold(int itemIndex) const { return GetCell(itemIndex).bold; }
    // The preview text of a cell that leaves it to be made (SReportCell::previewOf).
    virtual std::string MakePreview() const { return {}; }
    // Three-way comparison for sorting by the column: by default the cells' sort keys.
    virtual int Compare(const CReportRecord& other, int itemIndex) const;

    // Child rows, in the order added. A record with children can be expanded.
    CReportRecord* AddChild(std::unique_ptr<CReportRecord> child);
    void RemoveChildren() { m_children.clear(); }
    bool HasChildren() const { return !m_children.empty(); }
    size_t GetChildCount() const { return m_children.size(); }
    CReportRecord* GetChild(size_t index) const { return m_children[index].get(); }
    // The record this one is a child of; null for a top-level record.
    CReportRecord* GetParentRecord() const { return m_parent; }

private:
    std::vector<std::unique_ptr<CReportRecord>> m_children;
    CReportRecord* m_parent = nullptr;
};

// Whether the cell has preview text, made or to be made, and the text itself (made when asked).
inline bool HasPreviewText(const SReportCell& cell) { return !cell.preview.empty() || cell.previewOf; }
inline std::string PreviewTextOf(const SReportCell& cell)
{
    return cell.preview.empty() && cell.previewOf ? cell.previewOf->MakePreview() : cell.preview;
}

// A sort column and its direction.
struct SReportSort {
    int itemIndex = -1;
    bool increasing = true;
    bool operator==(const SReportSort&) const = default;
};

// A group of rows when a list is grouped by one column or more (the first column makes the outer
// groups, the next one groups each outer group's rows again, and so on).
struct SReportGroup {
    int itemIndex = -1; // the column the group is of
    int64_t group = 0;
    int64_t order = 0;
    std::string caption;
    std::vector<CReportRecord*> records; // every row of the group, in sort order
    std::vector<SReportGroup> subgroups; // the groups of the next column (none at the last one)
};

// The rows of one list, with their sort order. Not thread-safe: the user-interface thread's.
class CReportTable {
public:
    CReportRecord* Add(std::unique_ptr<CReportRecord> record);
    // Removes (and deletes) the record; false when it is not in the table.
    bool Remove(const CReportRecord* record);
    void RemoveAll();
    // Hands every record over to the caller (the table is empty afterwards), so that a window can
    // let go of the rows before they are deleted.
    std::vector<std::unique_ptr<CReportRecord>> TakeAll() { return std::exchange(m_records, {}); }
    size_t GetCount() const { return m_records.size(); }
    CReportRecord* GetAt(size_t index) const { return m_records[index].get(); }
    // Whether the record is one of the table's, a child row at any depth included.
    bool Contains(const CReportRecord* record) const;
    // The records in the order they were added.
    std::vector<CReportRecord*> GetRecords() const;

    // Sort columns, first one first; an empty list keeps the order of adding.
    void SetSortOrder(std::vector<SReportSort> order) { m_sort = std::move(order); }
    const std::vector<SReportSort>& GetSortOrder() const { return m_sort; }
    // Three-way comparison of two records by the sort order (ties: the order of adding is kept by
    // the stable sort of Sorted()).
    int CompareRecords(const CReportRecord& a, const CReportRecord& b) const;
    // The records in sort order.
    std::vector<CReportRecord*> Sorted() const;
    // The records in groups of the column (groups ordered by their group order, rows in sort order).
    std::vector<SReportGroup> Grouped(int itemIndex) const;
    // The same over several columns, outer first: each group holds the groups of the next column.
    std::vector<SReportGroup> Grouped(const std::vector<int>& itemIndexes) const;

private:
    std::vector<std::unique_ptr<CReportRecord>> m_records;
    std::vector<SReportSort> m_sort;
};
