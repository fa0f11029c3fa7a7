// List layouts in the configuration store: a layout loads back unchanged, and a damaged value (or
// one that names columns the list does not have) leaves the built-in columns without a word.
#include <gtest/gtest.h>

#include "platform/ConfigStore.h"
#include "support/TestEnvironment.h"
#include "ui/lists/ReportLayout.h"
#include "ui/lists/TransferList.h"

using namespace quillet::test;

namespace {

TEST(ReportLayoutTest, RoundTripThroughTheStore)
{
    CConfigStore store((TestRoot() / "layouts.conf").string());
    const auto columns = CTransferList::Columns();
    SReportLayout built = LoadReportLayout(store, TRANSFERS_LAYOUT_NAME, columns, CTransferList::DefaultSort());
    EXPECT_EQ(built, DefaultReportLayout(columns, CTransferList::DefaultSort())) << "nothing stored: built-in";
    ASSERT_EQ(built.columns.size(), 6u);
    EXPECT_EQ(built.columns[0].width, 110);

    // Reordered, resized, one hidden, sorted by two columns, grouped.
    SReportLayout changed = built;
    std::swap(changed.columns[0], changed.columns[3]);
    changed.columns[1].width = 333;
    changed.columns[2].visible = false;
    changed.columns[4].align = EReportAlign::Right;
    changed.columns[5].sortIncreasing = false;
    changed.sortOrder = {{TRANSFER_COLUMN_SIZE, false}, {TRANSFER_COLUMN_URL, true}};
    changed.groupsOrder = {TRANSFER_COLUMN_STATUS};
    changed.showGroupBox = true;
    ASSERT_TRUE(SaveReportLayout(store, TRANSFERS_LAYOUT_NAME, changed));

    CConfigStore reopened(store.GetPath());
    EXPECT_EQ(LoadReportLayout(reopened, TRANSFERS_LAYOUT_NAME, columns, CTransferList::DefaultSort()), changed);
    EXPECT_EQ(SReportLayout::Parse(changed.Serialize()), changed);

    // A column added to the list since the layout was stored joins at the end.
    auto more = columns;
    more.push_back({7, "New", 50});
    SReportLayout fitted = LoadReportLayout(reopened, TRANSFERS_LAYOUT_NAME, more, CTransferList::DefaultSort());
    ASSERT_EQ(fitted.columns.size(), 7u);
    EXPECT_EQ(fitted.columns[6].itemIndex, 7);
    EXPECT_EQ(fitted.columns[3].itemIndex, 0);
}

// A column whose content takes a given width gets it, built in or stored narrower by an earlier run;
// a wider stored width stays.
TEST(ReportLayoutTest, AColumnIsNeverLaidOutNarrowerThanItsContent)
{
    CConfigStore store((TestRoot() / "minimum.conf").string());
    auto columns = CTransferList::Columns();
    columns[0].minWidth = columns[0].width + 70;
    EXPECT_EQ(DefaultReportLayout(columns, CTransferList::DefaultSort()).columns[0].width, columns[0].minWidth);
    for (int stored : {columns[0].width, columns[0].minWidth + 30}) {
        SReportLayout layout = DefaultReportLayout(CTransferList::Columns(), CTransferList::DefaultSort());
        layout.columns[0].width = stored;
        ASSERT_TRUE(SaveReportLayout(store, TRANSFERS_LAYOUT_NAME, layout));
        EXPECT_EQ(LoadReportLayout(store, TRANSFERS_LAYOUT_NAME, columns, CTransferList::DefaultSort()).columns[0].width,
                  std::max(stored, columns[0].minWidth));
    }
}

TEST(ReportLayoutTest, DamagedValuesGiveTheBuiltInColumns)
{
    CConfigStore store((TestRoot() / "damaged.conf").string());
    const auto columns = CTransferList::Columns();
    const SReportLayout builtIn = DefaultReportLayout(columns, CTransferList::DefaultSort());
    const std::string good = builtIn.Serialize();
    const std::string damaged[] = {
        "",
        "\x01\x02\xc3\xbf\xc3\xbe random bytes", // (the store takes UTF-8 text alone)
        good.substr(0, good.size() / 2),                         // cut short
        "QLTL2" + good.substr(5),                                // another format
        "QLTL1 columns=0:1:1:0:40:0;0:1:1:0:40:0 groups= sort= groupbox=0", // a column twice
        "QLTL1 columns=99:1:1:0:40:0 groups= sort= groupbox=0",            // a column the list lacks
        "QLTL1 columns=0:1:1:0:40:0 groups= sort=42:1 groupbox=0",         // sorted by one it lacks
        "QLTL1 columns=0:1:1:7:40:0 groups= sort= groupbox=0",             // alignment out of range
        "QLTL1 columns=0:1:1:0:-40:0 groups= sort= groupbox=0",            // negative width
        "QLTL1 columns=0:1:1:0:40 groups= sort= groupbox=0",               // a field missing
        "QLTL1 columns=0:1:1:0:40:0 groups= sort= groupbox=2",
        good + " extra",
    };
    for (const std::string& value : damaged) {
        ASSERT_TRUE(store.WriteString(REPORT_LAYOUTS_SECTION, TRANSFERS_LAYOUT_NAME, value));
        EXPECT_EQ(LoadReportLayout(store, TRANSFERS_LAYOUT_NAME, columns, CTransferList::DefaultSort()), builtIn)
            << value;
    }
}

} // namespace
