/*
 * Builds the query that lists a channel's items and gathers the channel's enclosures into a map
 * keyed by item GUID.
 */
#include "channels/ChannelItems.h"

#include "core/QLTDatabase.h"

std::string ChannelItemsStatement()
{
    // The inner join leaves out items whose channel has no Feed row.
    return std::string("SELECT Feed.Title AS FeedTitle, ") + kListedItemColumns +
           " FROM Item, Feed WHERE Item.FeedURL = Feed.FeedURL AND Item.FeedURL = ? AND BIN_AND(Item.Flags, ?) = 0";
}

ChannelEnclosures ReadChannelEnclosures(const IBPP::Database& db, const IBPP::Transaction& tr, const std::string& url)
{
    ChannelEnclosures enclosures;
    IBPP::Statement st = NewStatement(db, tr);
    st->Prepare("SELECT ItemGUID, EnclosureURL FROM Enclosure WHERE FeedURL = ?");
    st->Set(1, url);
    st->Execute();
    std::string guid, enclosure;
    while (st->Fetch()) {
        st->Get(1, guid);
        st->Get(2, enclosure);
        // The first enclosure of a GUID creates its list; an item without enclosures gets no
        // entry.
        enclosures[guid].push_back(enclosure);
    }
    return enclosures;
}
