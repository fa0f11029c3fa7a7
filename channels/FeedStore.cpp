/*
 * Supplies the statements that write a channel with its items and enclosures, and remembers enough
 * of the stored rows to tell which need no writing. The first MayHave question about a channel
 * loads digests of its rows; the Unchanged tests then compare new values with them, and the Note
 * methods discard a digest once its row is written. For a channel announced as new, the noted rows
 * are also kept so that its counts can be worked out without a query. Item texts for the search
 * index wait in a queue until IndexNewItems.
 */
#include "channels/FeedStore.h"

#include <algorithm>
#include <cstring>

#include "channels/Feed.h"
#include "core/QLTApp.h"
#include "core/Sha1Digest.h"
#include "platform/AsciiText.h"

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
// The SET list keeps the column order of the insert, so parameters 1 to 25 mean the same in both;
// the key of the WHERE is parameter 26. Change both lists together.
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
// Flags are merged, not replaced: stored 5 with a new 2 gives 7, so an update cannot clear a bit
// that is already set. PubDate, the refresh and sync times and the viewing columns are left as
// stored.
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

// What binding `value` to a text column of that size stores.
std::string AsStored(const std::string& value, int size)
{
    if (value.size() <= static_cast<size_t>(size))
        return value;
    // Without the same cut, an overlong value would differ from its stored form on every
    // comparison and its row would be written again each time.
    return IBPP::FitText(value, static_cast<size_t>(size));
}

// The digest of a row's replaced columns: each text as its length and its bytes, then the numbers.
template <size_t N>
std::array<uint8_t, 20> ValuesDigest(const std::array<const std::string*, N>& texts,
                                     std::initializer_list<int64_t> numbers = {})
{
    CSha1Digest sha;
    // The length before each text keeps the column borders in the digest: "ab","c" and "a","bc"
    // would otherwise hash alike.
    for (const std::string* text : texts) {
        const uint64_t length = text->size();
        sha.Update(&length, sizeof length);
        sha.Update(*text);
    }
    for (int64_t number : numbers)
        sha.Update(&number, sizeof number);
    sha.Final();
    std::array<uint8_t, 20> digest;
    std::copy(sha.GetDigest(), sha.GetDigest() + 20, digest.begin());
    return digest;
}

} // namespace

size_t CFeedStore::DigestHash::operator()(const Digest& d) const noexcept
{
    // The key is already a digest, so its leading bytes are spread well enough to serve as the
    // hash; memcpy reads them without an alignment requirement.
    size_t h = 0;
    std::memcpy(&h, d.data(), sizeof h);
    return h;
}

// Shrinks a row key to 20 bytes for the maps. A key of exactly 40 hex digits is decoded, two
// digits to a byte ("3F" gives 3 * 16 + 15 = 63); any other key is hashed with SHA-1.
CFeedStore::Digest CFeedStore::KeyDigest(const std::string& key)
{
    Digest digest{};
    bool hex = key.size() == 2 * digest.size();
    for (size_t i = 0; hex && i < digest.size(); ++i) {
        const int high = HexDigitValue(key[2 * i]), low = HexDigitValue(key[2 * i + 1]);
        hex = high >= 0 && low >= 0;
        // After a character that is not a hex digit this byte is meaningless, but the loop ends
        // there and the SHA-1 below overwrites the whole array.
        digest[i] = static_cast<uint8_t>(high * 16 + low);
    }
    if (hex)
        return digest;
    CSha1Digest sha;
    sha.Update(key);
    sha.Final();
    std::copy(sha.GetDigest(), sha.GetDigest() + 20, digest.begin());
    return digest;
}

CFeedStore::CFeedStore(IBPP::Database db, IBPP::Transaction tr, CQLTStatementCache* cache)
    : m_statements(cache, std::move(db), std::move(tr), true)
{
}

// The first call fixes the time for the life of the store; later calls return the same value and
// ignore their `now`, so rows stamped through it agree.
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
// PrepareStatements and HasStatements both walk this list. A statement added to the store belongs
// here too, or HasStatements would answer true while that one is still absent from the cache.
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

// The blob is created on the same database and transaction as the statements, so it can be bound
// to them.
IBPP::Blob CFeedStore::NewBlob() const
{
    return IBPP::BlobFactory(m_statements.Database(), m_statements.Transaction());
}

// Replaces what was held with the rows of one channel. Only a digest and the flags of each row
// stay in memory, not its texts.
void CFeedStore::LoadItems(const std::string& feedURL)
{
    m_items.clear();
    m_itemsOf = feedURL;
    IBPP::IStatement& st = Statement(kStoredItems);
    m_itemSizes.clear();
    // Columns 2 to 7 are the six sized texts, ItemGUID to Comments, so index 0 is the GUID and
    // index 5 the comments; ItemUnchanged relies on this order.
    for (int column = 2; column <= 7; ++column)
        m_itemSizes.push_back(st.ColumnSize(column));
    st.Set(1, feedURL);
    st.Execute();
    std::string key, guid, link, category, title, author, comments, description, content;
    while (st.Fetch()) {
        st.Get(1, key);
        int32_t flags = 0;
        // A NULL anywhere (never written so by a refresh) leaves the row to be written again.
        bool whole = !st.Get(2, guid) && !st.Get(3, link) && !st.Get(4, category) && !st.Get(5, title) &&
                     !st.Get(6, author) && !st.Get(7, comments) && !st.Get(8, flags) && !st.Get(9, description) &&
                     !st.Get(10, content);
        // The entry is made even for a row with a NULL: its presence says that the row exists, an
        // empty value that its contents are unknown. The texts may then still hold values of an
        // earlier row, as the reading stops at the first NULL, so they are used only when `whole`
        // is set.
        std::optional<StoredRow>& row = m_items[KeyDigest(key)];
        if (whole)
            row = StoredRow{ValuesDigest<8>({&guid, &link, &category, &title, &author, &comments, &description, &content}),
                            static_cast<uint32_t>(flags)};
        else
            row.reset();
    }
}

void CFeedStore::LoadEnclosures(const std::string& feedURL)
{
    m_enclosures.clear();
    m_enclosuresOf = feedURL;
    IBPP::IStatement& st = Statement(kStoredEnclosures);
    // The sizes of ItemGUID, EnclosureURL and ContentType, in the order in which
    // EnclosureUnchanged indexes them.
    m_enclosureSizes = {st.ColumnSize(2), st.ColumnSize(3), st.ColumnSize(4)};
    st.Set(1, feedURL);
    st.Execute();
    std::string key, guid, url, contentType;
    while (st.Fetch()) {
        st.Get(1, key);
        int64_t contentLength = 0, duration = 0;
        int32_t bitRate = 0, flags = 0;
        // The three numbers enter the digest as 64-bit values, bitRate included, in the same order
        // as in EnclosureUnchanged; a different order or width on one side would make every row
        // look changed.
        bool whole = !st.Get(2, guid) && !st.Get(3, url) && !st.Get(4, contentType) && !st.Get(5, contentLength) &&
                     !st.Get(6, duration) && !st.Get(7, bitRate) && !st.Get(8, flags);
        std::optional<StoredRow>& row = m_enclosures[KeyDigest(key)];
        if (whole)
            row = StoredRow{ValuesDigest<3>({&guid, &url, &contentType}, {contentLength, duration, bitRate}),
                            static_cast<uint32_t>(flags)};
        else
            row.reset();
    }
}

void CFeedStore::NoteNewChannel(const std::string& feedURL)
{
    // Marking both maps as loaded while leaving them empty lets the MayHave methods answer no for
    // this channel without running a query.
    m_itemsOf = m_enclosuresOf = feedURL;
    m_items.clear();
    m_enclosures.clear();
    m_newChannel = NewChannel{feedURL, {}, {}};
}

void CFeedStore::NoteItem(const std::string& feedURL, const std::string& itemID, const std::string& guid,
                          uint32_t flags, bool wasKnown)
{
    // A stored row read before is no longer known to be current. (A key of no stored row is not added:
    // a big channel's keys would fill memory. Written again in this store, its insert finds the row
    // and updates it.)
    if (auto it = m_items.find(KeyDigest(itemID)); it != m_items.end())
        it->second.reset();
    if (!m_newChannel || m_newChannel->feedURL != feedURL)
        return;
    // Dropping the record is final until the next NoteNewChannel: NewChannelCounts then gives no
    // result and the counting falls to the query.
    if (!wasKnown || NewChannelIsLarge()) { // a row this store did not write: its stored state is not known here
        m_newChannel.reset();
        return;
    }
    auto [it, added] = m_newChannel->items.try_emplace(itemID, guid, flags);
    // An item noted again takes the newer GUID but gathers the flags, as kItemUpdate does in the
    // table: 1 and then 4 leaves 5.
    if (!added)
        it->second = {guid, it->second.second | flags};
}

void CFeedStore::NoteEnclosure(const std::string& feedURL, const std::string& enclosureID, const std::string& guid)
{
    if (auto it = m_enclosures.find(KeyDigest(enclosureID)); it != m_enclosures.end())
        it->second.reset();
    if (!m_newChannel || m_newChannel->feedURL != feedURL)
        return;
    // The limit is tested before adding, so with 10000 rows held the next note drops the record,
    // even if it repeats a known row.
    if (NewChannelIsLarge())
        m_newChannel.reset();
    else
        m_newChannel->enclosures[enclosureID] = guid;
}

bool CFeedStore::NewChannelIsLarge() const
{
    // Rows of a new channel worked out in memory, at most; a larger one is counted by the query.
    constexpr size_t kCountedRows = 10000;
    return m_newChannel && m_newChannel->items.size() + m_newChannel->enclosures.size() >= kCountedRows;
}

// Gives, in order, the items that are not removed, the unread ones among them, their enclosures,
// and the enclosures of the unread ones. No value means that the rows in memory cannot answer; a
// new channel without rows gives four zeros.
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
    // The keys are views into the GUID strings of m_newChannel, which stays unmodified while this
    // map lives.
    std::unordered_map<std::string_view, int32_t> enclosures;
    for (const auto& [key, guid] : m_newChannel->enclosures) {
        auto text = compared(guid);
        if (!text)
            return std::nullopt;
        ++enclosures[*text];
    }
    // Example: an unread item with two enclosures and a read one with one give {2, 1, 3, 2}. An
    // enclosure whose GUID matches several items counts once for each, as in a join.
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

// Runs the query only when the channel differs from the one loaded last, so ask for all items of
// one channel before turning to the next. A no is not proof of absence: rows written since the
// load are not added to the map.
bool CFeedStore::MayHaveItem(const std::string& feedURL, const std::string& itemID)
{
    if (m_itemsOf != feedURL)
        LoadItems(feedURL);
    return m_items.count(KeyDigest(itemID)) != 0;
}

bool CFeedStore::MayHaveEnclosure(const std::string& feedURL, const std::string& enclosureID)
{
    if (m_enclosuresOf != feedURL)
        LoadEnclosures(feedURL);
    return m_enclosures.count(KeyDigest(enclosureID)) != 0;
}

// Takes no channel URL and searches the rows loaded last, so MayHaveItem must have been called for
// the item's channel first. False is the cautious answer: it also covers a row that is unknown,
// already noted or not fully read.
bool CFeedStore::ItemUnchanged(const std::string& itemID, const ItemValues& v) const
{
    auto it = m_items.find(KeyDigest(itemID));
    if (it == m_items.end() || !it->second || m_itemSizes.size() != 6)
        return false;
    const StoredRow& s = *it->second;
    // The new flags matter only if they would add a bit: with 5 stored, 4 changes nothing, while 2
    // would make 7 and needs the update.
    if ((s.flags | v.flags) != s.flags)
        return false;
    const std::vector<int>& n = m_itemSizes;
    const std::string guid = AsStored(v.guid, n[0]), link = AsStored(v.link, n[1]), category = AsStored(v.category, n[2]),
                      title = AsStored(v.title, n[3]), author = AsStored(v.author, n[4]),
                      comments = AsStored(v.comments, n[5]);
    // The order of the texts must be that of LoadItems. Description and content go in uncut, since
    // a row whose stored text was too long to come inline has no digest and was turned away above.
    return s.values == ValuesDigest<8>({&guid, &link, &category, &title, &author, &comments, &v.description, &v.content});
}

// Works like ItemUnchanged, on the enclosures that MayHaveEnclosure loaded last.
bool CFeedStore::EnclosureUnchanged(const std::string& enclosureID, const EnclosureValues& v) const
{
    auto it = m_enclosures.find(KeyDigest(enclosureID));
    if (it == m_enclosures.end() || !it->second || m_enclosureSizes.size() != 3)
        return false;
    const StoredRow& s = *it->second;
    if ((s.flags | v.flags) != s.flags)
        return false;
    const std::vector<int>& n = m_enclosureSizes;
    const std::string guid = AsStored(v.guid, n[0]), url = AsStored(v.url, n[1]),
                      contentType = AsStored(v.contentType, n[2]);
    return s.values == ValuesDigest<3>({&guid, &url, &contentType}, {v.contentLength, v.duration, v.bitRate});
}

void CFeedStore::QueueForIndex(const std::string& itemID, const std::string& title, const std::string& description,
                               const std::string& content)
{
    m_pending.Add(itemID, title, description, content);
}

// Hands the queued texts to the index in one go, through the given manager or else the
// application's own.
void CFeedStore::IndexNewItems(CQLTDatabase* manager)
{
    if (!manager && GetQLTApp())
        manager = GetQLTApp()->GetDatabaseManager();
    if (manager)
        m_pending.AddToIndex(*manager);
    // The queue is emptied even when no manager was found; those texts are then not indexed from
    // here.
    m_pending.clear();
}
