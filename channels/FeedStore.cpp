#include "channels/FeedStore.h"

#include "channels/Feed.h"
#include "core/QLTApp.h"

namespace {

// The Feed row: locked by the select until the transaction ends, then updated by its key.
const char* const kFeedSelect =
    "SELECT PrevRefreshTime, LastRefreshTime, PubDate, LastBuildDate, FeedUserID, FeedPassword, "
    "RefreshInterval, Flags, LastSyncTime, LastViewedTime FROM Feed WHERE FeedURL = ? FOR UPDATE WITH LOCK";
const char* const kFeedInsert =
    "INSERT INTO Feed (FeedURL, FeedLink, PrevRefreshTime, LastRefreshTime, LastViewedTime, Category, "
    "Title, Description, Language, Copyright, ManagingEditor, WebMaster, PubDate, LastBuildDate, "
    "FeedGenerator, Rating, Docs, ImageURL, TTL, FeedUserID, FeedPassword, RefreshInterval, Flags, "
    "ErrorMessage, LastSyncTime) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
    "?, ?, ?)";
const char* const kFeedUpdate =
    "UPDATE Feed SET FeedURL = ?, FeedLink = ?, PrevRefreshTime = ?, LastRefreshTime = ?, "
    "LastViewedTime = ?, Category = ?, Title = ?, Description = ?, Language = ?, Copyright = ?, "
    "ManagingEditor = ?, WebMaster = ?, PubDate = ?, LastBuildDate = ?, FeedGenerator = ?, Rating = ?, "
    "Docs = ?, ImageURL = ?, TTL = ?, FeedUserId = ?, FeedPassword = ?, RefreshInterval = ?, Flags = ?, "
    "ErrorMessage = ?, LastSyncTime = ? WHERE FeedURL = ?";

const char* const kItemInsert =
    "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, LastRefreshTime, Category, Title, Author, Comments, "
    "PubDate, LastViewedTime, VoteFlag, ViewedCount, ViewedDuration, Flags, Description, Content, LastSyncTime) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char* const kItemUpdate =
    "UPDATE Item SET FeedURL = ?, ItemGUID = ?, Link = ?, Category = ?, Title = ?, Author = ?, Comments = ?, "
    "Flags = BIN_OR(COALESCE(Flags, 0), CAST(? AS INTEGER)), Description = ?, Content = ? WHERE ItemID = ?";

const char* const kEnclosureInsert =
    "INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType, ContentLength, "
    "Duration, BitRate, Flags, LastSyncTime) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";
const char* const kEnclosureUpdate =
    "UPDATE Enclosure SET FeedURL = ?, ItemGUID = ?, EnclosureURL = ?, ContentType = ?, ContentLength = ?, "
    "Duration = ?, BitRate = ?, Flags = BIN_OR(COALESCE(Flags, 0), CAST(? AS INTEGER)) WHERE EnclosureID = ?";

// What is compared of the channel's stored rows. Descriptions and contents of up to 16000 bytes come
// inline; a longer one comes as NULL and its row is simply written again.
const char* const kStoredItems =
    "SELECT ItemID, ItemGUID, Link, Category, Title, Author, Comments, Flags, "
    "CASE WHEN OCTET_LENGTH(Description) <= 16000 THEN CAST(Description AS VARCHAR(16000)) END, "
    "CASE WHEN OCTET_LENGTH(Content) <= 16000 THEN CAST(Content AS VARCHAR(16000)) END "
    "FROM Item WHERE FeedURL = ?";
const char* const kStoredEnclosures =
    "SELECT EnclosureID, ItemGUID, EnclosureURL, ContentType, ContentLength, Duration, BitRate, Flags "
    "FROM Enclosure WHERE FeedURL = ?";

// Whether the stored text is what binding `value` to a column of that size stores.
bool SameText(const std::string& stored, const std::string& value, int size)
{
    if (value.size() <= static_cast<size_t>(size))
        return stored == value;
    return stored == IBPP::FitText(value, static_cast<size_t>(size));
}

} // namespace

CFeedStore::CFeedStore(IBPP::Database db, IBPP::Transaction tr, CQLTStatementCache* cache)
    : m_statements(cache, std::move(db), std::move(tr), true)
{
}

CTime CFeedStore::Time(const std::function<CTime()>& now)
{
    if (!m_time)
        m_time = now ? now() : CTime::GetCurrentTime();
    return *m_time;
}

CFeedStore::~CFeedStore() = default;

IBPP::IStatement& CFeedStore::Statement(const std::string& sql)
{
    return m_statements.Get(sql);
}

IBPP::IStatement& CFeedStore::FeedSelect() { return Statement(kFeedSelect); }
IBPP::IStatement& CFeedStore::FeedInsert() { return Statement(kFeedInsert); }
IBPP::IStatement& CFeedStore::FeedUpdate() { return Statement(kFeedUpdate); }
IBPP::IStatement& CFeedStore::ItemInsert() { return Statement(kItemInsert); }
IBPP::IStatement& CFeedStore::ItemUpdate() { return Statement(kItemUpdate); }
IBPP::IStatement& CFeedStore::EnclosureInsert() { return Statement(kEnclosureInsert); }
IBPP::IStatement& CFeedStore::EnclosureUpdate() { return Statement(kEnclosureUpdate); }

namespace {
const char* const kStoreStatements[] = {kFeedSelect,      kFeedInsert,      kFeedUpdate,
                                        kItemInsert,      kItemUpdate,      kEnclosureInsert,
                                        kEnclosureUpdate, kStoredItems,     kStoredEnclosures};
} // namespace

void CFeedStore::PrepareStatements()
{
    for (const char* sql : kStoreStatements)
        Statement(sql);
}

bool CFeedStore::HasStatements(const CQLTStatementCache& cache)
{
    for (const char* sql : kStoreStatements)
        if (!cache.Has(sql))
            return false;
    return true;
}

IBPP::Blob CFeedStore::NewBlob() const
{
    return IBPP::BlobFactory(m_statements.Database(), m_statements.Transaction());
}

void CFeedStore::LoadItems(const std::string& feedURL)
{
    m_items.clear();
    m_itemsOf = feedURL;
    IBPP::IStatement& st = Statement(kStoredItems);
    m_itemSizes.clear();
    for (int column = 2; column <= 7; ++column)
        m_itemSizes.push_back(st.ColumnSize(column));
    st.Set(1, feedURL);
    st.Execute();
    std::string key;
    while (st.Fetch()) {
        st.Get(1, key);
        StoredItem row;
        int32_t flags = 0;
        // A NULL anywhere (never written so by a refresh) leaves the row to be written again.
        bool whole = !st.Get(2, row.guid) && !st.Get(3, row.link) && !st.Get(4, row.category) &&
                     !st.Get(5, row.title) && !st.Get(6, row.author) && !st.Get(7, row.comments) &&
                     !st.Get(8, flags) && !st.Get(9, row.description) && !st.Get(10, row.content);
        row.flags = static_cast<uint32_t>(flags);
        if (whole)
            m_items[key] = std::move(row);
        else
            m_items[key].reset();
    }
}

void CFeedStore::LoadEnclosures(const std::string& feedURL)
{
    m_enclosures.clear();
    m_enclosuresOf = feedURL;
    IBPP::IStatement& st = Statement(kStoredEnclosures);
    m_enclosureSizes = {st.ColumnSize(2), st.ColumnSize(3), st.ColumnSize(4)};
    st.Set(1, feedURL);
    st.Execute();
    std::string key;
    while (st.Fetch()) {
        st.Get(1, key);
        StoredEnclosure row;
        int32_t flags = 0;
        bool whole = !st.Get(2, row.guid) && !st.Get(3, row.url) && !st.Get(4, row.contentType) &&
                     !st.Get(5, row.contentLength) && !st.Get(6, row.duration) && !st.Get(7, row.bitRate) &&
                     !st.Get(8, flags);
        row.flags = static_cast<uint32_t>(flags);
        if (whole)
            m_enclosures[key] = std::move(row);
        else
            m_enclosures[key].reset();
    }
}

void CFeedStore::NoteNewChannel(const std::string& feedURL)
{
    m_itemsOf = m_enclosuresOf = feedURL;
    m_items.clear();
    m_enclosures.clear();
    m_newChannel = NewChannel{feedURL, {}, {}};
}

void CFeedStore::NoteItem(const std::string& feedURL, const std::string& itemID, const std::string& guid,
                          uint32_t flags, bool wasKnown)
{
    m_items[itemID].reset();
    if (!m_newChannel || m_newChannel->feedURL != feedURL)
        return;
    if (!wasKnown) { // a row this store did not write: its stored state is not known here
        m_newChannel.reset();
        return;
    }
    auto [it, added] = m_newChannel->items.try_emplace(itemID, guid, flags);
    if (!added)
        it->second = {guid, it->second.second | flags};
}

void CFeedStore::NoteEnclosure(const std::string& feedURL, const std::string& enclosureID, const std::string& guid)
{
    m_enclosures[enclosureID].reset();
    if (m_newChannel && m_newChannel->feedURL == feedURL)
        m_newChannel->enclosures[enclosureID] = guid;
}

std::optional<std::array<int32_t, 4>> CFeedStore::NewChannelCounts(const std::string& feedURL) const
{
    if (!m_newChannel || m_newChannel->feedURL != feedURL)
        return std::nullopt;
    // The query pairs an item with the enclosures of its channel whose GUID equals the item's as the
    // engine compares texts: trailing blanks do not count. A GUID too long for its column is stored
    // cut, and left to the query.
    auto compared = [](const std::string& guid) -> std::optional<std::string_view> {
        if (guid.size() > IBPP::kKeyTextLength)
            return std::nullopt;
        std::string_view text(guid);
        while (!text.empty() && text.back() == ' ')
            text.remove_suffix(1);
        return text;
    };
    std::unordered_map<std::string_view, int32_t> enclosures;
    for (const auto& [key, guid] : m_newChannel->enclosures) {
        auto text = compared(guid);
        if (!text)
            return std::nullopt;
        ++enclosures[*text];
    }
    std::array<int32_t, 4> counts{};
    for (const auto& [key, row] : m_newChannel->items) {
        const auto& [guid, flags] = row;
        auto text = compared(guid);
        if (!text)
            return std::nullopt;
        if (flags & ITEM_REMOVED)
            continue;
        auto found = enclosures.find(*text);
        const int32_t n = found == enclosures.end() ? 0 : found->second;
        const bool unread = !(flags & ITEM_READ);
        counts[0] += 1;
        counts[1] += unread;
        counts[2] += n;
        counts[3] += unread ? n : 0;
    }
    return counts;
}

bool CFeedStore::MayHaveItem(const std::string& feedURL, const std::string& itemID)
{
    if (m_itemsOf != feedURL)
        LoadItems(feedURL);
    return m_items.count(itemID) != 0;
}

bool CFeedStore::MayHaveEnclosure(const std::string& feedURL, const std::string& enclosureID)
{
    if (m_enclosuresOf != feedURL)
        LoadEnclosures(feedURL);
    return m_enclosures.count(enclosureID) != 0;
}

bool CFeedStore::ItemUnchanged(const std::string& itemID, const ItemValues& v) const
{
    auto it = m_items.find(itemID);
    if (it == m_items.end() || !it->second || m_itemSizes.size() != 6)
        return false;
    const StoredItem& s = *it->second;
    const std::vector<int>& n = m_itemSizes;
    return (s.flags | v.flags) == s.flags && s.description == v.description && s.content == v.content &&
           SameText(s.guid, v.guid, n[0]) && SameText(s.link, v.link, n[1]) &&
           SameText(s.category, v.category, n[2]) && SameText(s.title, v.title, n[3]) &&
           SameText(s.author, v.author, n[4]) && SameText(s.comments, v.comments, n[5]);
}

bool CFeedStore::EnclosureUnchanged(const std::string& enclosureID, const EnclosureValues& v) const
{
    auto it = m_enclosures.find(enclosureID);
    if (it == m_enclosures.end() || !it->second || m_enclosureSizes.size() != 3)
        return false;
    const StoredEnclosure& s = *it->second;
    return (s.flags | v.flags) == s.flags && s.contentLength == v.contentLength && s.duration == v.duration &&
           s.bitRate == v.bitRate && SameText(s.guid, v.guid, m_enclosureSizes[0]) &&
           SameText(s.url, v.url, m_enclosureSizes[1]) && SameText(s.contentType, v.contentType, m_enclosureSizes[2]);
}

bool IsDuplicateKey(const IBPP::SQLException& e)
{
    return e.HasEngineCode(IBPP::kDuplicateValue) || e.HasEngineCode(IBPP::kUniqueKeyViolation);
}

void CFeedStore::QueueForIndex(std::string itemID, std::string title, std::string description, std::string content)
{
    m_pending.push_back({std::move(itemID), std::move(title), std::move(description), std::move(content)});
}

void CFeedStore::IndexNewItems(CQLTDatabase* manager)
{
    if (!manager && GetQLTApp())
        manager = GetQLTApp()->GetDatabaseManager();
    if (manager)
        manager->AddItemsToIndex(m_pending);
    m_pending.clear();
}
