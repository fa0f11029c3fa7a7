// One store of fetched channel documents: the attachment and write transaction the rows go into,
// the statements that write the rows (prepared once; with the thread's statement cache, once per
// attachment, so later channels and transactions reuse them), what the channel's stored rows hold,
// and the new items waiting for the full-text index until their transaction has committed.
//
//     CFeedStore store(db, tr, manager->GetStatementCache(db));
//     manager.ParseFeedDocument(store, &info);
//     tr->Commit();
//     store.IndexNewItems();   // only what was committed reaches the index
//                              // (or TakeNewItems(), to index them later)
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/IndexQueue.h"
#include "core/QLTDatabase.h"

class CFeedStore {
public:
    // Without a cache the statements are prepared for this store alone. With one, they come from it
    // and are let go of the transaction when the store ends (declare the store after its transaction).
    CFeedStore(IBPP::Database db, IBPP::Transaction tr, CQLTStatementCache* cache = nullptr);
    ~CFeedStore();
    CFeedStore(const CFeedStore&) = delete;
    CFeedStore& operator=(const CFeedStore&) = delete;

    const IBPP::Database& Database() const { return m_statements.Database(); }
    const IBPP::Transaction& Transaction() const { return m_statements.Transaction(); }

    // The statement of that text on the store's transaction, prepared on first use, its cursor closed.
    IBPP::IStatement& Statement(const std::string& sql);
    // The Feed row's select (it locks the row: read its kept columns, then close it) and its two writes
    // (the columns in the table's order, then for the update the key).
    IBPP::IStatement& FeedSelect();
    IBPP::IStatement& FeedInsert();
    IBPP::IStatement& FeedUpdate();
    // The statements that write Item and Enclosure rows. An update sets only what a refresh replaces
    // and adds the given flag bits to the stored ones, so the user's state of a stored row stays; the
    // key is the last parameter.
    IBPP::IStatement& ItemInsert();
    IBPP::IStatement& ItemUpdate();
    IBPP::IStatement& EnclosureInsert();
    IBPP::IStatement& EnclosureUpdate();
    // Prepares every statement a store of a channel document runs (with a cache: those it lacks).
    void PrepareStatements();
    // Whether the cache holds all of them.
    static bool HasStatements(const CQLTStatementCache& cache);
    // A new, empty text blob on the store's attachment and transaction.
    IBPP::Blob NewBlob() const;

    // The one time of this store, read from `now` at the first call: the channel's refresh time and
    // the first sighting of every item the store adds. A store that runs across a second boundary thus
    // gives its items no later time than its channel's, and the next refresh lists as new only what
    // that refresh added.
    CTime Time(const std::function<CTime()>& now);

    // What a refresh writes of an item or enclosure row (besides its key and channel).
    struct ItemValues {
        const std::string &guid, &link, &category, &title, &author, &comments, &description, &content;
        uint32_t flags;
    };
    struct EnclosureValues {
        const std::string &guid, &url, &contentType;
        int64_t contentLength, duration;
        int32_t bitRate;
        uint32_t flags;
    };

    // Whether a row of the key may exist: false only for keys that the channel's stored rows do not
    // hold, which are then inserted at once (a row of such a key that this store has written already
    // makes the insert fail with a duplicate key, and is updated); the others are updated.
    // The channel's rows are read once per channel (items by ItemID, enclosures by EnclosureID). A
    // row that another channel or transaction added meanwhile makes the insert fail with a duplicate
    // key, and the caller updates it instead.
    bool MayHaveItem(const std::string& feedURL, const std::string& itemID);
    bool MayHaveEnclosure(const std::string& feedURL, const std::string& enclosureID);
    // Whether the channel's row of the key, as read at the channel's first row, already holds exactly
    // what an update would write (every replaced column, and all of the given flag bits), so that the
    // update can be left out. False for a row this store has written since, or that it could not read
    // whole (a text longer than it compares).
    bool ItemUnchanged(const std::string& itemID, const ItemValues& values) const;
    bool EnclosureUnchanged(const std::string& enclosureID, const EnclosureValues& values) const;
    // Notes that the channel's Feed row was just inserted: the channel has no stored item or
    // enclosure rows, so none are read back for it.
    void NoteNewChannel(const std::string& feedURL);
    // Notes that the row of the key exists and was written by this store for the channel, with the
    // GUID and flag bits given (an update adds the bits to the stored ones). `wasKnown` says whether
    // the key was one that MayHaveItem knew or this store had inserted.
    void NoteItem(const std::string& feedURL, const std::string& itemID, const std::string& guid, uint32_t flags,
                  bool wasKnown);
    void NoteEnclosure(const std::string& feedURL, const std::string& enclosureID, const std::string& guid);
    // For a channel that NoteNewChannel named, and whose every row this store wrote: its item, unread
    // item, enclosure and unread enclosure counts, worked out from what was written as the counting
    // query would count the rows. Nullopt for any other channel, and for a channel of many rows.
    std::optional<std::array<int32_t, 4>> NewChannelCounts(const std::string& feedURL) const;

    // Notes a newly inserted item for the full-text index.
    void QueueForIndex(const std::string& itemID, const std::string& title, const std::string& description,
                       const std::string& content);
    size_t PendingIndexCount() const { return m_pending.size(); }
    // After the commit: adds the noted items to the index of the application's database manager
    // (or of `manager` when given) and forgets them.
    void IndexNewItems(class CQLTDatabase* manager = nullptr);
    // After the commit: hands the noted items over for the caller to index, and forgets them.
    CIndexQueue TakeNewItems() { return std::exchange(m_pending, {}); }
    // After a rollback: forgets the noted items.
    void DropNewItems() { m_pending.clear(); }

private:
    // Keys and stored values are kept as SHA-1 digests, so that a big channel's rows are compared
    // without their texts in memory.
    using Digest = std::array<uint8_t, 20>;
    struct DigestHash {
        size_t operator()(const Digest& d) const noexcept;
    };
    // The digest of a row key: the key's own 20 bytes when it is one (40 hexadecimal digits).
    static Digest KeyDigest(const std::string& key);
    // A stored row's replaced columns (their digest) and its flags.
    struct StoredRow {
        Digest values;
        uint32_t flags;
    };
    void LoadItems(const std::string& feedURL);
    void LoadEnclosures(const std::string& feedURL);
    // Whether the new channel has as many rows noted as are worked out in memory.
    bool NewChannelIsLarge() const;

    CQLTTransactionStatements m_statements;
    std::optional<CTime> m_time;
    CIndexQueue m_pending;
    std::optional<std::string> m_itemsOf, m_enclosuresOf; // the channel whose rows are loaded
    // A channel new in this store: the GUID and flags of each item row and the GUID of each enclosure
    // row written for it, by key; unset when a row of it turned out to exist already.
    struct NewChannel {
        std::string feedURL;
        std::unordered_map<std::string, std::pair<std::string, uint32_t>> items;
        std::unordered_map<std::string, std::string> enclosures;
    };
    std::optional<NewChannel> m_newChannel;
    // The keys that may exist, with the stored values where they are known to be current.
    std::unordered_map<Digest, std::optional<StoredRow>, DigestHash> m_items, m_enclosures;
    // Declared sizes of the compared text columns (link, category, title, author, comments; enclosure
    // URL, content type), for comparing a value as the column would store it.
    std::vector<int> m_itemSizes, m_enclosureSizes;
};
