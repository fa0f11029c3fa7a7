// The columns of a list and their layout: which columns a list has (its built-in set), and the
// layout the user made of them (order, widths, visibility, sort and group columns), kept in the
// configuration store's group "ReportControlLayouts" under the list's layout name ("Transfers",
// "FeedItems", "Library", "DeviceSync").
//
// The stored value is a line of text of our own ("QLTL1 columns=... sort=... groups=... groupbox=0")
// that loads back unchanged. A value that does not read as a whole (damaged, or naming a column the
// list does not have) is ignored without a word: the list keeps its built-in columns.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ui/lists/ReportTable.h"

class CConfigStore;

inline constexpr const char* REPORT_LAYOUTS_SECTION = "ReportControlLayouts";

enum class EReportAlign { Left = 0, Center = 1, Right = 2 };

// One built-in column of a list.
struct SReportColumnDef {
    int itemIndex = 0;        // the cell of the records that the column shows
    std::string title;
    int width = 60;           // pixels at 96 dpi
    bool autoSize = false;    // takes a share of spare width
    EReportAlign align = EReportAlign::Left;
    bool sortable = true;
    bool visible = true;
    EReportCellKind kind = EReportCellKind::Text; // how its cells are drawn
    bool groupable = true;    // the rows may be grouped by it (the group-by box takes it)
    int minWidth = 0;         // pixels at 96 dpi: the width its content takes; a narrower one is widened
};

// One column as the user left it.
struct SReportColumnState {
    int itemIndex = 0;
    bool sortIncreasing = true;
    bool visible = true;
    EReportAlign align = EReportAlign::Left;
    int width = 0;
    bool autoSize = false;
    bool operator==(const SReportColumnState&) const = default;
};

struct SReportLayout {
    std::vector<SReportColumnState> columns; // in display order
    std::vector<int> groupsOrder;            // item indexes the rows are grouped by
    std::vector<SReportSort> sortOrder;
    bool showGroupBox = false;
    bool operator==(const SReportLayout&) const = default;

    // The stored text of the layout.
    std::string Serialize() const;
    // The layout of a stored text; nothing when the text is not a whole layout.
    static std::optional<SReportLayout> Parse(const std::string& text);
};

// The layout of a list's built-in columns, sorted and grouped (outer column first) as given.
SReportLayout DefaultReportLayout(const std::vector<SReportColumnDef>& columns, std::vector<SReportSort> sort,
                                  std::vector<int> groups = {});

// The stored layout fitted to the list's columns: nothing when it names a column twice or one the
// list does not have, or sorts or groups by such a column. Columns of the list that the stored
// layout does not name (a column added since) follow at their built-in places' end, as built.
std::optional<SReportLayout> FitReportLayout(const std::vector<SReportColumnDef>& columns, const SReportLayout& stored);

// The list's layout from the configuration store: the stored one when it reads and fits, else the
// built-in one (silently).
SReportLayout LoadReportLayout(const CConfigStore& store, const std::string& layoutName,
                               const std::vector<SReportColumnDef>& columns, std::vector<SReportSort> defaultSort,
                               std::vector<int> defaultGroups = {});
bool SaveReportLayout(CConfigStore& store, const std::string& layoutName, const SReportLayout& layout);
