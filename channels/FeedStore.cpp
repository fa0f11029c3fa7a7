#include "channels/FeedStore.h"

#include "core/QLTApp.h"

namespace {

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
    : m_db(std::move(db)), m_tr(std::move(tr)), m_cache(cache && cache->Database() == m_db ? cache : nullptr)
{
}

CFeedStore::~CFeedStore()
{
    if (m_cache)
        m_cache->Release();
}

IBPP::IStatement& CFeedStore::Statement(const std::string& sql)
{
    if (m_cache)
        return m_cache->Get(m_tr, sql);
    IBPP::Statement& statement = m_own[sql];
    if (!statement) {
        IBPP::Statement st = NewStatement(m_db, m_tr);
        st->Prepare(sql);
        statement = std::move(st);
    }
    return *statement;
}

IBPP::IStatement& CFeedStore::ItemInsert() { return Statement(kItemInsert); }
IBPP::IStatement& CFeedStore::ItemUpdate() { return Statement(kItemUpdate); }
IBPP::IStatement& CFeedStore::EnclosureInsert() { return Statement(kEnclosureInsert); }
IBPP::IStatement& CFeedStore::EnclosureUpdate() { return Statement(kEnclosureUpdate); }

IBPP::Blob CFeedStore::NewBlob() const
{
    return IBPP::BlobFactory(m_db, m_tr);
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
