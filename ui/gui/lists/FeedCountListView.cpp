/*
 * Lists feeds with an item count on each row and runs the refresh and remove commands on them, for
 * the row type given to the template. A row type supplies FeedType, GetFeed and SetCount; the work
 * on a single feed is left to ShowFeed, CountItems, RefreshFeed and RemoveFeed. The context menu
 * and the Delete key both end in DoCommand, which checks IsCommandEnabled itself.
 */
#include "ui/gui/lists/FeedCountListView.h"

#include <memory>


#include "channels/Feed.h"
#include "core/ErrorReport.h"
#include "core/gui/QLTDoc.h"
#include "ui/gui/controls/CommandMenu.h"

template <class Row>
CFeedCountListView<Row>::CFeedCountListView(std::string nameTitle, std::string showContext, SCommands commands)
    : m_nameTitle(std::move(nameTitle)), m_showContext(std::move(showContext)), m_commands(std::move(commands))
{
}

template <class Row>
CFeedCountListView<Row>::~CFeedCountListView()
{
    CloseReport();
}

template <class Row>
void CFeedCountListView<Row>::Show(Row* row)
{
    CQLTDoc* doc = GetQLTDoc();
    if (!doc || !row || row->GetFeed()->FeedURL.empty())
        return;
    RunGuarded(m_showContext, 3, "Exception selecting feed.", [&] { ShowFeed(*doc, row->GetFeed()); });
}

template <class Row>
void CFeedCountListView<Row>::Recount()
{
    CQLTDoc* doc = GetQLTDoc();
    if (!doc)
        return;
    for (CReportRecord* record : m_table.GetRecords())
        if (auto* row = dynamic_cast<Row*>(record)) {
            row->SetCount(CountItems(*doc, *row->GetFeed()));
            RefreshRecord(row);
        }
}

template <class Row>
std::vector<typename Row::FeedType*> CFeedCountListView<Row>::FeedsOf(const std::vector<CReportRecord*>& records) const
{
    std::vector<Feed*> feeds;
    // Keeps the order of the records and skips those of another type. The result points at the
    // feeds the rows hand out, not at copies.
    for (CReportRecord* record : records)
        if (auto* row = dynamic_cast<Row*>(record))
            feeds.push_back(row->GetFeed());
    return feeds;
}

template <class Row>
std::vector<typename Row::FeedType*> CFeedCountListView<Row>::GetShownFeeds() const
{
    return FeedsOf(GetRowsInOrder());
}

template <class Row>
std::vector<typename Row::FeedType*> CFeedCountListView<Row>::GetSelectedFeeds() const
{
    return FeedsOf(GetSelectedRecords());
}

template <class Row>
bool CFeedCountListView<Row>::IsCommandEnabled(int id) const
{
    if (id == m_commands.refresh || id == m_commands.remove)
        return !GetSelectedRecords().empty();
    if (id == ID_TAG_REFRESH_ALL)
        return m_table.GetCount() > 0;
    // Other ids are refused, so DoCommand ignores them even when they come from the menu.
    return false;
}

template <class Row>
void CFeedCountListView<Row>::DoCommand(int id)
{
    CQLTDoc* doc = GetQLTDoc();
    if (!doc || !IsCommandEnabled(id))
        return;
    // Each removal takes its row (and its channel) away: the chosen channels are copied first, so
    // that every one of them is acted on whatever the list does with its selection meanwhile.
    std::vector<std::unique_ptr<Feed>> chosen;
    for (Feed* feed : id == ID_TAG_REFRESH_ALL ? GetShownFeeds() : GetSelectedFeeds())
        chosen.push_back(std::make_unique<Feed>(*feed));
    for (auto& feed : chosen) {
        // IsCommandEnabled has let through only the three known ids, so whatever is not the remove
        // command is one of the two refreshes.
        if (id == m_commands.remove)
            RemoveFeed(*doc, *feed);
        else
            RefreshFeed(*doc, *feed);
    }
}

template <class Row>
void CFeedCountListView<Row>::OnReportContextMenu(CReportRecord*, const wxPoint& point)
{
    CCommandMenu menu;
    for (const auto& [id, text] : m_commands.menu)
        menu.Add(id, text, IsCommandEnabled(id));
    // A result of 0 is taken as nothing chosen, so 0 cannot serve as a command id in this menu.
    if (const int chosen = menu.Popup(GetReportCtrl(), point))
        DoCommand(chosen);
}

template <class Row>
bool CFeedCountListView<Row>::OnReportKey(wxKeyEvent& event)
{
    if (event.GetKeyCode() == WXK_DELETE) {
        // With nothing selected DoCommand does nothing, but the key still counts as handled.
        DoCommand(m_commands.remove);
        return true;
    }
    return false;
}

// The member bodies are in this source file, so a list for another row type needs its own line
// here or the program will not link.
template class CFeedCountListView<CSearchItemRecord>;
template class CFeedCountListView<CTagItemRecord>;
