// One store of fetched channel documents: the attachment and write transaction the rows go into,
// the item and enclosure statements prepared once and reused for every row, and the new items
// waiting for the full-text index until their transaction has committed.
//
//     CFeedStore store(db, tr);
//     manager.ParseFeedDocument(store, &info);
//     tr->Commit();
//     store.IndexNewItems();   // only what was committed reaches the index
#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/QLTDatabase.h"

class CFeedStore {
public:
    CFeedStore(IBPP::Database db, IBPP::Transaction tr);
    ~CFeedStore();
    CFeedStore(const CFeedStore&) = delete;
    CFeedStore& operator=(const CFeedStore&) = delete;

    const IBPP::Database& Database() const { return m_db; }
    const IBPP::Transaction& Transaction() const { return m_tr; }

    // The statements that write Item and Enclosure rows, prepared on first use and reused for every
    // row. An update sets only what a refresh replaces and adds the given flag bits to the stored
    // ones, so the user's state of a stored row stays; the key is the last parameter.
    IBPP::IStatement& ItemInsert();
    IBPP::IStatement& ItemUpdate();
    IBPP::IStatement& EnclosureInsert();
    IBPP::IStatement& EnclosureUpdate();
    // A new, empty text blob on the store's attachment and transaction.
    IBPP::Blob NewBlob() const;

    // Whether a row of the key may exist: false only for keys that the channel's stored rows do not
    // hold and this store has not written, which are then inserted at once; the others are updated.
    // The keys are read once per channel (items by ItemID, enclosures by EnclosureID). A row that
    // another channel or transaction added meanwhile makes the insert fail with a duplicate key, and
    // the caller updates it instead.
    bool MayHaveItem(const std::string& feedURL, const std::string& itemID);
    bool MayHaveEnclosure(const std::string& feedURL, const std::string& enclosureID);
    void NoteItem(const std::string& itemID) { m_itemIDs.insert(itemID); }
    void NoteEnclosure(const std::string& enclosureID) { m_enclosureIDs.insert(enclosureID); }

    // Notes a newly inserted item for the full-text index.
    void QueueForIndex(std::string itemID, std::string title, std::string description, std::string content);
    size_t PendingIndexCount() const { return m_pending.size(); }
    // After the commit: adds the noted items to the index of the application's database manager
    // (or of `manager` when given) and forgets them.
    void IndexNewItems(class CQLTDatabase* manager = nullptr);
    // After a rollback: forgets the noted items.
    void DropNewItems() { m_pending.clear(); }

private:
    struct PendingItem {
        std::string itemID, title, description, content;
    };
    IBPP::Database m_db;
    IBPP::Transaction m_tr;
    IBPP::IStatement& Prepared(IBPP::Statement& statement, const char* sql);
    IBPP::Statement m_itemInsert, m_itemUpdate, m_enclosureInsert, m_enclosureUpdate;
    std::vector<PendingItem> m_pending;
    std::string m_itemsOf, m_enclosuresOf; // the channel whose keys are loaded
    std::unordered_set<std::string> m_itemIDs, m_enclosureIDs;
};

// True for an insert refused because the key exists.
bool IsDuplicateKey(const IBPP::SQLException& e);
