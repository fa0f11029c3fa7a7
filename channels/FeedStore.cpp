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

} // namespace

CFeedStore::CFeedStore(IBPP::Database db, IBPP::Transaction tr) : m_db(std::move(db)), m_tr(std::move(tr)) {}

CFeedStore::~CFeedStore() = default;

IBPP::IStatement& CFeedStore::Prepared(IBPP::Statement& statement, const char* sql)
{
    if (!statement) {
        statement = NewStatement(m_db, m_tr);
        statement->Prepare(sql);
    }
    return *statement;
}

IBPP::IStatement& CFeedStore::ItemInsert() { return Prepared(m_itemInsert, kItemInsert); }
IBPP::IStatement& CFeedStore::ItemUpdate() { return Prepared(m_itemUpdate, kItemUpdate); }
IBPP::IStatement& CFeedStore::EnclosureInsert() { return Prepared(m_enclosureInsert, kEnclosureInsert); }
IBPP::IStatement& CFeedStore::EnclosureUpdate() { return Prepared(m_enclosureUpdate, kEnclosureUpdate); }

IBPP::Blob CFeedStore::NewBlob() const
{
    return IBPP::BlobFactory(m_db, m_tr);
}

namespace {

void LoadKeys(const IBPP::Database& db, const IBPP::Transaction& tr, const std::string& sql, const std::string& feedURL,
              std::unordered_set<std::string>& keys)
{
    keys.clear();
    IBPP::Statement st = NewStatement(db, tr);
    st->Prepare(sql);
    st->Set(1, feedURL);
    st->Execute();
    std::string key;
    while (st->Fetch()) {
        st->Get(1, key);
        keys.insert(key);
    }
}

} // namespace

bool CFeedStore::MayHaveItem(const std::string& feedURL, const std::string& itemID)
{
    if (m_itemsOf != feedURL) {
        LoadKeys(m_db, m_tr, "SELECT ItemID FROM Item WHERE FeedURL = ?", feedURL, m_itemIDs);
        m_itemsOf = feedURL;
    }
    return m_itemIDs.count(itemID) != 0;
}

bool CFeedStore::MayHaveEnclosure(const std::string& feedURL, const std::string& enclosureID)
{
    if (m_enclosuresOf != feedURL) {
        LoadKeys(m_db, m_tr, "SELECT EnclosureID FROM Enclosure WHERE FeedURL = ?", feedURL, m_enclosureIDs);
        m_enclosuresOf = feedURL;
    }
    return m_enclosureIDs.count(enclosureID) != 0;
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
        for (const PendingItem& item : m_pending)
            manager->AddItemToIndex(item.itemID, item.title, item.description, item.content);
    m_pending.clear();
}
