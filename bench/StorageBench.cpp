// Storage throughput: 100,000 item-sized upserts (about 300 bytes of text each) through the storage
// toolkit (CQLTDatabase, statements, CQLTUpsert) and the same work written directly against the
// engine's API, in one transaction and in one transaction per 50 rows; prints times and ratios.
//
// Usage: bench_StorageBench [rows]   (default 100000)
#include <firebird/Interface.h>
#include <ibase.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>

#include "bench/BenchProcess.h"
#include "core/QLTDatabase.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Looks a row up and locks it until the transaction ends. The counts it returns are carried into
// the write, so an update continues from the stored values.
const char* kSelect = "SELECT ViewedCount, Flags FROM Item WHERE ItemID = ? FOR UPDATE WITH LOCK";
// Changes the row on which the open cursor named BENCHUPD stands, so both runs must give their
// select that name and keep it open while this executes. The nine parameters come in the same
// order as in kInsert, which lets one block of binding code serve both statements.
const char* kUpdate = "UPDATE Item SET ItemID = ?, FeedURL = ?, ItemGUID = ?, Link = ?, Title = ?, Author = ?, "
                      "PubDate = ?, ViewedCount = ?, Flags = ? WHERE CURRENT OF BENCHUPD";
const char* kInsert = "INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Title, Author, PubDate, ViewedCount, Flags) "
                      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)";
const std::string kFeed = "http://example.com/feeds/benchmark.xml";

struct Row {
    std::string id, guid, link, title, author;
};

// The same number gives the same row each time, so a second pass over 0 to rows - 1 finds the rows
// of the first and updates them.
Row MakeRow(int i)
{
    // Forty digits and the terminating zero: 7 becomes 39 zeros and a 7.
    char id[41];
    std::snprintf(id, sizeof id, "%040d", i);
    std::string n = std::to_string(i);
    return {id, "tag:example.com,2024:items/" + n,
            "http://example.com/articles/2024/06/a-reasonably-long-article-slug-number-" + n + ".html",
            "Item title number " + n + " with the kind of length real titles have in feeds",
            "Author Name " + n};
}

// ---- through the toolkit ---------------------------------------------------------------------

double RunToolkit(CQLTDatabase& manager, int rows, int perTransaction)
{
    IBPP::Database db = manager.GetDatabase();
    const CTime when = CTime::GetCurrentTime();
    auto start = Clock::now();
    // Only the inner loop advances `done`. With 120 rows and 50 per transaction the transactions
    // hold 50, 50 and 20 rows.
    for (int done = 0; done < rows;) {
        auto tr = NewWriteTransaction(db);
        tr->Start();
        CQLTUpsert up(db, tr, "BENCHUPD", kSelect, kUpdate, kInsert);
        for (int k = 0; k < perTransaction && done < rows; ++k, ++done) {
            Row r = MakeRow(done);
            up.Select().Set(1, r.id);
            // A row not found keeps these zeros, so the first pass stores a ViewedCount of 1 and
            // the second reads it and stores 2.
            int32_t viewed = 0, flags = 0;
            if (up.Find()) {
                up.Select().Get(1, viewed);
                up.Select().Get(2, flags);
            }
            IBPP::IStatement& w = up.Write();
            w.Set(1, r.id);
            w.Set(2, kFeed);
            w.Set(3, r.guid);
            w.Set(4, r.link);
            w.Set(5, r.title);
            w.Set(6, r.author);
            w.Set(7, when);
            w.Set(8, viewed + 1);
            w.Set(9, flags);
            up.Execute();
        }
        tr->Commit();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- directly against the engine ------------------------------------------------------------

using namespace Firebird;

// One row of parameters or results in the engine's layout: the metadata gives each field a data
// offset and the offset of a 16-bit null indicator in a shared buffer. Field indexes start at 0
// here, while the toolkit's start at 1. Init must run before the other methods, and whoever fills
// `meta` must release it, as there is no destructor.
struct Message {
    IMessageMetadata* meta = nullptr;
    std::vector<unsigned char> buffer;
    void Init(ThrowStatusWrapper* st, IMessageMetadata* m)
    {
        meta = m;
        buffer.assign(m->getMessageLength(st), 0);
    }
    void SetText(ThrowStatusWrapper* st, unsigned i, const std::string& text)
    {
        unsigned char* p = &buffer[meta->getOffset(st, i)];
        *reinterpret_cast<short*>(&buffer[meta->getNullOffset(st, i)]) = 0;
        // Text longer than the declared field is cut, so the copy stays within the field's part of
        // the buffer.
        unsigned n = std::min<unsigned>(static_cast<unsigned>(text.size()), meta->getLength(st, i));
        // The lowest bit of the type only says whether the field is nullable, so it is masked off
        // before comparing. Fixed-length text has no length of its own and is padded with blanks;
        // the other branch writes a two-byte length and then the characters.
        if ((meta->getType(st, i) & ~1u) == SQL_TEXT) {
            std::memcpy(p, text.data(), n);
            std::memset(p + n, ' ', meta->getLength(st, i) - n);
        } else {
            *reinterpret_cast<unsigned short*>(p) = static_cast<unsigned short>(n);
            std::memcpy(p + 2, text.data(), n);
        }
    }
    // Writes four bytes whatever the metadata says, so the field must be a 32-bit integer.
    void SetInt(ThrowStatusWrapper* st, unsigned i, int32_t v)
    {
        *reinterpret_cast<short*>(&buffer[meta->getNullOffset(st, i)]) = 0;
        *reinterpret_cast<int32_t*>(&buffer[meta->getOffset(st, i)]) = v;
    }
    void SetTimestamp(ThrowStatusWrapper* st, unsigned i, ISC_TIMESTAMP v)
    {
        *reinterpret_cast<short*>(&buffer[meta->getNullOffset(st, i)]) = 0;
        *reinterpret_cast<ISC_TIMESTAMP*>(&buffer[meta->getOffset(st, i)]) = v;
    }
    int32_t GetInt(ThrowStatusWrapper* st, unsigned i)
    {
        // A null reads as 0, the same value a row not found starts with.
        if (*reinterpret_cast<short*>(&buffer[meta->getNullOffset(st, i)]))
            return 0;
        return *reinterpret_cast<int32_t*>(&buffer[meta->getOffset(st, i)]);
    }
};

double RunRaw(const std::string& path, int rows, int perTransaction)
{
    IMaster* master = fb_get_master_interface();
    // The wrapper throws when an engine call reports an error, so the calls below need no checks
    // of their own.
    ThrowStatusWrapper status(master->getStatus());
    ThrowStatusWrapper* st = &status;
    IProvider* provider = master->getDispatcher();
    IUtil* util = master->getUtilInterface();
    IXpbBuilder* dpb = util->getXpbBuilder(st, IXpbBuilder::DPB, nullptr, 0);
    // Restricts the attachment to the engine loaded into this process, with no server in between;
    // a user name without a password is enough there.
    dpb->insertString(st, isc_dpb_config, "Providers=Engine12");
    dpb->insertString(st, isc_dpb_user_name, "SYSDBA");
    IAttachment* att = provider->attachDatabase(st, path.c_str(), dpb->getBufferLength(st), dpb->getBuffer(st));
    dpb->dispose();

    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    // The C library counts years from 1900 and months from 0: June 2024 arrives as 124 and 5 and
    // is encoded as 2024 and 6.
    ISC_TIMESTAMP when{util->encodeDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday),
                       util->encodeTime(tm.tm_hour, tm.tm_min, tm.tm_sec, 0)};
    const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                 isc_tpb_wait};

    // Attaching is left out of the time, as RunToolkit also receives a database that is already
    // open.
    auto start = Clock::now();
    for (int done = 0; done < rows;) {
        ITransaction* tra = att->startTransaction(st, sizeof tpb, tpb);
        IStatement* select = att->prepare(st, tra, 0, kSelect, SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
        IStatement* update = nullptr;
        IStatement* insert = nullptr;
        Message selIn, selOut, updIn, insIn;
        selIn.Init(st, select->getInputMetadata(st));
        selOut.Init(st, select->getOutputMetadata(st));
        // The name must be set before kUpdate is prepared, because its WHERE CURRENT OF clause
        // refers to this cursor.
        select->setCursorName(st, "BENCHUPD");
        for (int k = 0; k < perTransaction && done < rows; ++k, ++done) {
            Row r = MakeRow(done);
            selIn.SetText(st, 0, r.id);
            IResultSet* rs = select->openCursor(st, tra, selIn.meta, selIn.buffer.data(), selOut.meta, 0);
            bool found = rs->fetchNext(st, selOut.buffer.data()) == IStatus::RESULT_OK;
            int32_t viewed = found ? selOut.GetInt(st, 0) : 0;
            int32_t flags = found ? selOut.GetInt(st, 1) : 0;
            // A reference to the pointer itself, so the statement prepared below stays in `update`
            // or `insert` for the following rows. Each is prepared only when first needed: a
            // transaction that finds no rows never prepares the update.
            IStatement*& w = found ? update : insert;
            Message& m = found ? updIn : insIn;
            if (!w) {
                w = att->prepare(st, tra, 0, found ? kUpdate : kInsert, SQL_DIALECT_V6,
                                 IStatement::PREPARE_PREFETCH_METADATA);
                m.Init(st, w->getInputMetadata(st));
            }
            m.SetText(st, 0, r.id);
            m.SetText(st, 1, kFeed);
            m.SetText(st, 2, r.guid);
            m.SetText(st, 3, r.link);
            m.SetText(st, 4, r.title);
            m.SetText(st, 5, r.author);
            m.SetTimestamp(st, 6, when);
            m.SetInt(st, 7, viewed + 1);
            m.SetInt(st, 8, flags);
            w->execute(st, tra, m.meta, m.buffer.data(), nullptr, nullptr);
            // Closed only after the write, since the update needs the cursor on its row, and
            // before the next row opens the same cursor again.
            rs->close(st);
        }
        // A statement this transaction did not need is still null.
        for (IStatement* s : {select, update, insert})
            if (s)
                s->free(st);
        for (Message* m : {&selIn, &selOut, &updIn, &insIn})
            if (m->meta)
                m->meta->release();
        tra->commit(st);
    }
    double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Gives up the database file so that main can open it through the toolkit again.
    att->detach(st);
    provider->release();
    return seconds;
}

int64_t CountRows(CQLTDatabase& manager)
{
    IBPP::Database db = manager.GetDatabase();
    auto tr = NewReadTransaction(db);
    tr->Start();
    auto st = NewStatement(db, tr);
    st->Execute("SELECT COUNT(*), SUM(ViewedCount) FROM Item");
    st->Fetch();
    int64_t n = 0;
    st->Get(1, n);
    return n;
}

// A fresh database with the channel row the items refer to.
std::unique_ptr<CQLTDatabase> FreshDatabase(const fs::path& folder)
{
    // Both rounds of main use the same folder names, so the previous round's database has to go
    // first.
    fs::remove_all(folder);
    fs::create_directories(folder);
    auto manager = std::make_unique<CQLTDatabase>(folder.string(), "plovertan");
    manager->Open(false);
    IBPP::Database db = manager->GetDatabase();
    auto tr = NewWriteTransaction(db);
    tr->Start();
    auto st = NewStatement(db, tr);
    // Committed before the timed runs start, because they work in transactions of their own.
    st->Prepare("INSERT INTO Feed (FeedURL, FeedLink) VALUES (?, '')");
    st->Set(1, kFeed);
    st->Execute();
    tr->Commit();
    return manager;
}

} // namespace

int main(int argc, char** argv)
{
    int rows = 100000;
    if (!quillet::bench::ReadNumbers(argc, argv, {{"rows", 1, &rows}}))
        return 2;
    const fs::path root = fs::temp_directory_path() / ("quillet-storage-bench-" + std::to_string(getpid()));
    fs::create_directories(root / "firebird");
    // The final 0 keeps a value already set in the environment. Both are set before the first
    // database is opened.
    setenv("FIREBIRD_LOCK", (root / "firebird").c_str(), 0);
    setenv("FIREBIRD_TMP", (root / "firebird").c_str(), 0);

    std::printf("%d item upserts (about 300 bytes each), new rows then the same rows again\n", rows);
    std::printf("%-34s %12s %12s %8s\n", "", "toolkit s", "raw API s", "ratio");
    // With the default 100,000 rows, the first round commits once per pass and the second 2,000
    // times.
    for (int perTransaction : {rows, 50}) {
        double toolkit[2], raw[2];
        {
            auto manager = FreshDatabase(root / "toolkit");
            toolkit[0] = RunToolkit(*manager, rows, perTransaction);
            toolkit[1] = RunToolkit(*manager, rows, perTransaction);
            // The count equals `rows` only if the second pass updated the existing rows instead of
            // adding more.
            if (CountRows(*manager) != rows)
                quillet::bench::Fail("the toolkit stored a wrong number of rows");
        }
        {
            std::string path;
            {
                // Used only to create the database and its Feed row; the block ends before RunRaw
                // attaches to the same file, and the path outlives it.
                auto manager = FreshDatabase(root / "raw");
                path = manager->GetDatabasePath();
            }
            raw[0] = RunRaw(path, rows, perTransaction);
            raw[1] = RunRaw(path, rows, perTransaction);
            CQLTDatabase check((root / "raw").string(), "plovertan");
            check.Open(false);
            if (CountRows(check) != rows)
                quillet::bench::Fail("the raw run stored a wrong number of rows");
        }
        const char* label = perTransaction == rows ? "one transaction" : "a transaction per 50 rows";
        for (int pass = 0; pass < 2; ++pass) {
            std::string name = std::string(label) + (pass == 0 ? ", insert" : ", update");
            // A ratio above 1 means the toolkit was slower: 6 seconds against 4 prints 1.50.
            std::printf("%-34s %12.3f %12.3f %8.2f\n", name.c_str(), toolkit[pass], raw[pass], toolkit[pass] / raw[pass]);
        }
    }
    std::error_code ec;
    // With an error code passed in, a folder that cannot be removed does not throw and the results
    // still stand.
    fs::remove_all(root, ec);
    return quillet::bench::ExitStatus();
}
