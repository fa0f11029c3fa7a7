/*
 * Turns a layout into one line of text and back, and reconciles a stored layout with the columns a
 * list has now. Loading runs through three gates: the store has a text, Parse reads all of it, and
 * FitReportLayout accepts its columns. A failure at any of them leads to DefaultReportLayout, so a
 * stored layout is taken whole or not at all. Serialize and Parse must agree on the order of
 * fields and parts.
 */
#include "ui/lists/ReportLayout.h"

#include <algorithm>
#include <charconv>
#include <set>
#include <sstream>

#include "platform/ConfigStore.h"

namespace {

// Parse demands this exact first field, so changing it makes the layouts already stored fall back
// to the built-in ones.
constexpr const char* kMagic = "QLTL1";
constexpr int kMaxIndex = 1000;
constexpr int kMaxWidth = 100000;

// An empty text gives no parts, which lets "groups=" read as no groups. Otherwise empty parts are
// kept: "1;" gives "1" and "", and the number readers then refuse the empty one.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    if (text.empty())
        return parts;
    size_t start = 0;
    while (true) {
        size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return parts;
}

// The whole text must be the number: "12x", " 12" and "+12" all fail. `value` may already be
// overwritten when the range check fails, so callers must not use it after false.
bool ReadInt(const std::string& text, int low, int high, int& value)
{
    if (text.empty())
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

bool ReadBool(const std::string& text, bool& value)
{
    int number = 0;
    if (!ReadInt(text, 0, 1, number))
        return false;
    value = number == 1;
    return true;
}

} // namespace

std::string SReportLayout::Serialize() const
{
    // A visible, left-aligned column with item index 2, increasing sort, width 120 and no auto
    // size is written as "2:1:1:0:120:0".
    std::ostringstream out;
    out << kMagic << " columns=";
    for (size_t i = 0; i < columns.size(); ++i) {
        const SReportColumnState& c = columns[i];
        out << (i ? ";" : "") << c.itemIndex << ':' << c.sortIncreasing << ':' << c.visible << ':'
            << static_cast<int>(c.align) << ':' << c.width << ':' << c.autoSize;
    }
    // The key is written even for an empty list, since Parse counts on five fields.
    out << " groups=";
    for (size_t i = 0; i < groupsOrder.size(); ++i)
        out << (i ? ";" : "") << groupsOrder[i];
    out << " sort=";
    for (size_t i = 0; i < sortOrder.size(); ++i)
        out << (i ? ";" : "") << sortOrder[i].itemIndex << ':' << sortOrder[i].increasing;
    out << " groupbox=" << showGroupBox;
    return out.str();
}

std::optional<SReportLayout> SReportLayout::Parse(const std::string& text)
{
    std::vector<std::string> fields = Split(text, ' ');
    if (fields.size() != 5 || fields[0] != kMagic)
        return std::nullopt;
    // Takes the text after "key=" from field i; a field in another position fails, as the keys are
    // expected in Serialize's order.
    auto value = [&](size_t i, const char* key, std::string& out) {
        const std::string prefix = std::string(key) + "=";
        if (fields[i].compare(0, prefix.size(), prefix) != 0)
            return false;
        out = fields[i].substr(prefix.size());
        return true;
    };
    std::string columns, groups, sort, groupBox;
    if (!value(1, "columns", columns) || !value(2, "groups", groups) || !value(3, "sort", sort) ||
        !value(4, "groupbox", groupBox))
        return std::nullopt;

    SReportLayout layout;
    for (const std::string& column : Split(columns, ';')) {
        std::vector<std::string> parts = Split(column, ':');
        SReportColumnState c;
        int align = 0;
        // The range 0 to 2 matches the values of EReportAlign, which makes the cast below yield a
        // named alignment.
        if (parts.size() != 6 || !ReadInt(parts[0], 0, kMaxIndex, c.itemIndex) || !ReadBool(parts[1], c.sortIncreasing) ||
            !ReadBool(parts[2], c.visible) || !ReadInt(parts[3], 0, 2, align) || !ReadInt(parts[4], 0, kMaxWidth, c.width) ||
            !ReadBool(parts[5], c.autoSize))
            return std::nullopt;
        c.align = static_cast<EReportAlign>(align);
        layout.columns.push_back(c);
    }
    for (const std::string& group : Split(groups, ';')) {
        int index = 0;
        if (!ReadInt(group, 0, kMaxIndex, index))
            return std::nullopt;
        layout.groupsOrder.push_back(index);
    }
    for (const std::string& entry : Split(sort, ';')) {
        std::vector<std::string> parts = Split(entry, ':');
        SReportSort s;
        if (parts.size() != 2 || !ReadInt(parts[0], 0, kMaxIndex, s.itemIndex) || !ReadBool(parts[1], s.increasing))
            return std::nullopt;
        layout.sortOrder.push_back(s);
    }
    if (!ReadBool(groupBox, layout.showGroupBox))
        return std::nullopt;
    return layout;
}

SReportLayout DefaultReportLayout(const std::vector<SReportColumnDef>& columns, std::vector<SReportSort> sort,
                                  std::vector<int> groups)
{
    SReportLayout layout;
    // The width starts no narrower than the column's minimum, the same rule FitReportLayout
    // applies to stored widths.
    for (const SReportColumnDef& def : columns)
        layout.columns.push_back({def.itemIndex, true, def.visible, def.align, std::max(def.width, def.minWidth),
                                  def.autoSize});
    layout.sortOrder = std::move(sort);
    layout.groupsOrder = std::move(groups);
    return layout;
}

std::optional<SReportLayout> FitReportLayout(const std::vector<SReportColumnDef>& columns, const SReportLayout& stored)
{
    auto known = [&](int index) {
        return std::any_of(columns.begin(), columns.end(), [&](const SReportColumnDef& d) { return d.itemIndex == index; });
    };
    SReportLayout fitted = stored;
    // Serves twice: a failed insert reveals a column named twice, and afterwards the set tells
    // which of the list's columns the stored layout lacks.
    std::set<int> seen;
    for (const SReportColumnState& c : stored.columns)
        if (!known(c.itemIndex) || !seen.insert(c.itemIndex).second)
            return std::nullopt;
    for (int index : stored.groupsOrder)
        if (!known(index))
            return std::nullopt;
    for (const SReportSort& s : stored.sortOrder)
        if (!known(s.itemIndex))
            return std::nullopt;
    // Missing columns go to the end in the order of the definitions, so the places the user chose
    // stay put.
    for (const SReportColumnDef& def : columns)
        if (!seen.count(def.itemIndex))
            fitted.columns.push_back({def.itemIndex, true, def.visible, def.align, std::max(def.width, def.minWidth),
                                      def.autoSize});
    // Raises stored widths that fall below the column's present minimum: 40 with a minimum of 64
    // becomes 64.
    for (SReportColumnState& c : fitted.columns)
        for (const SReportColumnDef& def : columns)
            if (def.itemIndex == c.itemIndex)
                c.width = std::max(c.width, def.minWidth);
    return fitted;
}

SReportLayout LoadReportLayout(const CConfigStore& store, const std::string& layoutName,
                               const std::vector<SReportColumnDef>& columns, std::vector<SReportSort> defaultSort,
                               std::vector<int> defaultGroups)
{
    // The default sort and groups are used only when this chain fails; a stored layout with empty
    // sort or groups keeps them empty.
    if (auto text = store.ReadString(REPORT_LAYOUTS_SECTION, layoutName))
        if (auto stored = SReportLayout::Parse(*text))
            if (auto fitted = FitReportLayout(columns, *stored))
                return *fitted;
    return DefaultReportLayout(columns, std::move(defaultSort), std::move(defaultGroups));
}

bool SaveReportLayout(CConfigStore& store, const std::string& layoutName, const SReportLayout& layout)
{
    return store.WriteString(REPORT_LAYOUTS_SECTION, layoutName, layout.Serialize());
}
