// The schema of a new database: 12 tables with their keys and 10 indexes, created once in the
// transaction that creates the file. Columns added since the first schema are added to an older file
// when it is opened (UpgradeSchema).
//
// BIN_AND and BIN_OR are the engine's built-in functions; no external function is declared (one of
// the same name would hide the built-in, and the engine allows no external function libraries).
#include "core/QLTDatabase.h"

#include <cctype>
#include <string>

#include "core/ErrorReport.h"

namespace {

// URL, GUID and link columns: wide enough for real-world URLs, and still under the index key limit.
const std::string URL = "VARCHAR(" + std::to_string(IBPP::kKeyTextLength) + ")";

// Builds the list in the order CreateSchema runs it, and that order matters: Feed has to come
// before Item and Enclosure, whose foreign keys refer to it, and each index has to follow its
// table. Those foreign keys also bind the code that writes rows: an item or enclosure needs its
// feed's row first, and a feed's row can go only after they are gone. Library, Tag, FollowedLink,
// Sync and FeedSync have no foreign key, so the engine does not tie their rows to a feed or an
// item.
std::vector<std::string> BuildStatements()
{
    // Tag, FollowedLink, Sync and FeedSync declare no primary key or unique index, so the engine
    // accepts the same row twice there, and keeping rows single is up to the code that inserts
    // them. A column added to a table here also needs an entry in kAddedColumns with the same
    // type, as ETag, LastModified and Folder have; otherwise only new files get it.
    return {
        "CREATE TABLE SchemaVersion ("
        " Version VARCHAR(48) NOT NULL,"
        " CONSTRAINT VersionPrimaryKey PRIMARY KEY (Version))",

        "CREATE TABLE Feed ("
        " FeedURL " + URL + " NOT NULL,"
        " FeedLink " + URL + " NOT NULL,"
        " PrevRefreshTime TIMESTAMP,"
        " LastRefreshTime TIMESTAMP,"
        " LastViewedTime TIMESTAMP,"
        " Category VARCHAR(512),"
        " Title VARCHAR(512),"
        " Description VARCHAR(1024),"
        " Language VARCHAR(12),"
        " Copyright VARCHAR(256),"
        " ManagingEditor VARCHAR(256),"
        " WebMaster VARCHAR(256),"
        " PubDate TIMESTAMP,"
        " LastBuildDate TIMESTAMP,"
        " FeedGenerator VARCHAR(128),"
        " Rating VARCHAR(48),"
        " Docs " + URL + ","
        " ImageURL " + URL + ","
        " TTL INTEGER,"
        " FeedUserID VARCHAR(128),"
        " FeedPassword VARCHAR(512),"
        " RefreshInterval INTEGER,"
        " Flags INTEGER,"
        " ErrorMessage VARCHAR(512),"
        " LastSyncTime TIMESTAMP,"
        " ETag VARCHAR(512),"
        " LastModified VARCHAR(64),"
        " CONSTRAINT FeedPrimaryKey PRIMARY KEY (FeedURL))",

        "CREATE TABLE Item ("
        " ItemID CHAR(40) NOT NULL,"
        " FeedURL " + URL + " NOT NULL,"
        " ItemGUID " + URL + " NOT NULL,"
        " Link " + URL + " NOT NULL,"
        " LastRefreshTime TIMESTAMP,"
        " Category VARCHAR(512),"
        " Title VARCHAR(512),"
        " Author VARCHAR(256),"
        " Comments " + URL + ","
        " PubDate TIMESTAMP,"
        " LastViewedTime TIMESTAMP,"
        " VoteFlag INTEGER,"
        " ViewedCount INTEGER,"
        " ViewedDuration INTEGER,"
        " Flags INTEGER,"
        " Description BLOB SUB_TYPE 1,"
        " Content BLOB SUB_TYPE 1,"
        " LastSyncTime TIMESTAMP,"
        " CONSTRAINT ItemPrimaryKey PRIMARY KEY (ItemID),"
        " CONSTRAINT ItemFeedKey FOREIGN KEY (FeedURL) REFERENCES Feed (FeedURL))",
        "CREATE INDEX ItemFeedURLIndex ON Item (FeedURL)",
        "CREATE INDEX ItemItemGUIDIndex ON Item (ItemGUID)",

        "CREATE TABLE Enclosure ("
        " EnclosureID CHAR(40) NOT NULL,"
        " FeedURL " + URL + " NOT NULL,"
        " ItemGUID " + URL + " NOT NULL,"
        " EnclosureURL " + URL + " NOT NULL,"
        " ContentType VARCHAR(64),"
        " ContentLength NUMERIC(18, 0),"
        " Duration NUMERIC(18, 0),"
        " BitRate INTEGER,"
        " Flags INTEGER,"
        " LastSyncTime TIMESTAMP,"
        " CONSTRAINT EnclosurePrimaryKey PRIMARY KEY (EnclosureID),"
        " CONSTRAINT EnclosureFeedKey FOREIGN KEY (FeedURL) REFERENCES Feed (FeedURL))",
        "CREATE INDEX EnclosureItemGUIDIndex ON Enclosure (ItemGUID)",
        "CREATE INDEX EnclosureEnclosureURLIndex ON Enclosure (EnclosureURL)",

        "CREATE TABLE Search ("
        " SearchURL " + URL + " NOT NULL,"
        " Query VARCHAR(250),"
        " Flags INTEGER,"
        " CONSTRAINT SearchPrimaryKey PRIMARY KEY (SearchURL))",

        "CREATE TABLE Tag ("
        " TagURL " + URL + " NOT NULL,"
        " TagLabel VARCHAR(250) NOT NULL,"
        " ItemID CHAR(40) NOT NULL)",
        "CREATE INDEX TagTagURLIndex ON Tag (TagURL)",
        "CREATE INDEX TagItemIDIndex ON Tag (ItemID)",

        "CREATE TABLE FollowedLink ("
        " ItemGUID " + URL + " NOT NULL,"
        " LinkURL " + URL + " NOT NULL,"
        " Flags INTEGER)",
        "CREATE INDEX FollowedLinkItemGUIDIndex ON FollowedLink (ItemGUID)",

        "CREATE TABLE Download ("
        " DownloadURL " + URL + " NOT NULL,"
        " SeqNumber INTEGER,"
        " ContentType VARCHAR(64),"
        " ContentLength NUMERIC(18, 0),"
        " TimeStarted TIMESTAMP,"
        " TimeCompleted TIMESTAMP,"
        " Flags INTEGER,"
        " ErrorMessage VARCHAR(512),"
        " TorrentData BLOB SUB_TYPE 0,"
        " FastResumeData BLOB SUB_TYPE 0,"
        " LastSyncTime TIMESTAMP,"
        " Folder VARCHAR(1024),"
        " CONSTRAINT DownloadPrimaryKey PRIMARY KEY (DownloadURL))",

        "CREATE TABLE Library ("
        " ItemID CHAR(40) NOT NULL,"
        " LibraryName VARCHAR(256) NOT NULL,"
        " FileName VARCHAR(1024) NOT NULL,"
        " ItemGUID " + URL + ","
        " EnclosureURL " + URL + ","
        " ContentType VARCHAR(64),"
        " ContentLength NUMERIC(18, 0),"
        " Rating VARCHAR(128),"
        " PubDate TIMESTAMP,"
        " Duration NUMERIC(18, 0),"
        " SizeX INTEGER,"
        " SizeY INTEGER,"
        " Bitrate INTEGER,"
        " RepeatCount INTEGER,"
        " ViewedCount INTEGER,"
        " ViewedDuration INTEGER,"
        " Flags INTEGER,"
        " ThumbnailBits BLOB SUB_TYPE 0,"
        " LastSyncTime TIMESTAMP,"
        " CONSTRAINT LibraryPrimaryKey PRIMARY KEY (ItemID))",
        "CREATE INDEX LibraryItemGUIDIndex ON Library (ItemGUID)",
        "CREATE INDEX LibraryEnclosureURLIndex ON Library (EnclosureURL)",

        "CREATE TABLE SyncDevice ("
        " DeviceID VARCHAR(250) NOT NULL,"
        " DeviceName VARCHAR(250) NOT NULL,"
        " CONSTRAINT SyncDevicePrimaryKey PRIMARY KEY (DeviceID))",

        "CREATE TABLE Sync ("
        " DeviceID VARCHAR(250) NOT NULL,"
        " DownloadURL " + URL + " NOT NULL,"
        " FileName VARCHAR(512) NOT NULL,"
        " ThumbFileName VARCHAR(512),"
        " MediaFileName VARCHAR(512),"
        " FeedTitle VARCHAR(512),"
        " ItemTitle VARCHAR(512),"
        " PubDate TIMESTAMP,"
        " ContentType VARCHAR(64),"
        " ContentLength NUMERIC(18, 0),"
        " Duration NUMERIC(18, 0),"
        " Flags INTEGER,"
        " ErrorMessage VARCHAR(1024))",
        "CREATE INDEX SyncDownloadURLIndex ON Sync (DownloadURL)",

        "CREATE TABLE FeedSync ("
        " FeedURL " + URL + " NOT NULL,"
        " DeviceID VARCHAR(250) NOT NULL)",
    };
}

} // namespace

// The returned reference stays valid until the program ends.
const std::vector<std::string>& CQLTDatabase::SchemaStatements()
{
    // Built at the first call, and only once even when several threads call together. The text
    // needs the constant URL above, which is itself set up at run time, so this must not be called
    // from the static initialisation of another source file.
    static const std::vector<std::string> statements = BuildStatements();
    return statements;
}

namespace {

// Columns added to a table after the first schema, each with its type as a new file declares it.
struct AddedColumn {
    // Written in mixed case: the engine folds the unquoted name in ALTER TABLE to upper case, and
    // HasColumn does the same with Upper before it compares.
    const char* table;
    const char* column;
    // Goes word for word behind the column name in ALTER TABLE. None of the entries says NOT NULL,
    // so rows that are already in the table simply hold null in the new column.
    const char* type;
};
// The channel's HTTP validators of its last whole answer (nullable: none yet).
const AddedColumn kAddedColumns[] = {
    {"Feed", "ETag", "VARCHAR(512)"},
    {"Feed", "LastModified", "VARCHAR(64)"},
    // The folder a download's files are written in (nullable: the media folders give it).
    {"Download", "Folder", "VARCHAR(1024)"},
};

// Gives the form in which the engine keeps unquoted names in its system tables: "LastModified"
// becomes "LASTMODIFIED". Works on its own copy, byte by byte, which is enough for plain ASCII
// names.
std::string Upper(std::string text)
{
    // The cast to unsigned char is needed because toupper is undefined for a negative char value.
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Asks the engine's system table, which has one row for each column of each table, so the count is
// 1 or 0. It runs in a read transaction of its own; an exception goes up to UpgradeSchema, which
// logs it and counts that column as failed.
bool HasColumn(const IBPP::Database& db, const AddedColumn& added)
{
    IBPP::Transaction tr = NewReadTransaction(db);
    tr->Start();
    IBPP::Statement st = NewStatement(db, tr);
    st->Prepare("SELECT COUNT(*) FROM RDB$RELATION_FIELDS WHERE RDB$RELATION_NAME = ? AND RDB$FIELD_NAME = ?");
    // Both names have to be upper case here, since this is a comparison of data and the engine
    // does not fold it as it does names in a statement.
    st->Set(1, Upper(added.table));
    st->Set(2, Upper(added.column));
    st->Execute();
    int32_t n = 0;
    if (st->Fetch())
        st->Get(1, n);
    // Ends the read before the caller starts the transaction that alters the same table.
    tr->Commit();
    return n > 0;
}

} // namespace

// Safe to repeat on every opening, because a column that exists is skipped: a file that has
// Feed.ETag but not the other two gets two ALTER TABLE statements, a current file none. False
// means that at least one column could not be checked or added; nothing is thrown for that, so the
// caller has to look at the result.
bool CQLTDatabase::UpgradeSchema(const IBPP::Database& db)
{
    bool complete = true;
    for (const AddedColumn& added : kAddedColumns) {
        // The try block is inside the loop so that a failure with one column does not keep the
        // later ones from being added.
        try {
            if (HasColumn(db, added))
                continue;
            // One transaction for each column: those already committed stay when a later one
            // fails, and the next run takes up only what is still absent.
            IBPP::Transaction tr = NewWriteTransaction(db);
            tr->Start();
            // A statement that changes the schema takes no parameters for names or types, so the
            // text is joined; the parts come only from the constant table above.
            NewStatement(db, tr)->Execute(std::string("ALTER TABLE ") + added.table + " ADD " + added.column + " " +
                                          added.type);
            tr->Commit();
        } catch (const std::exception& e) {
            WriteLog("CQLTDatabase::Open", std::string("Error adding the column ") + added.table + "." + added.column +
                                               " to the database: " + e.what());
            complete = false;
        }
    }
    return complete;
}

// Works inside the caller's transaction and neither starts nor commits it. An exception from any
// statement ends the loop and goes to the caller, who must then not commit, or part of the schema
// would remain.
void CQLTDatabase::CreateSchema(const IBPP::Database& db, const IBPP::Transaction& tr)
{
    IBPP::Statement st = NewStatement(db, tr);
    for (const std::string& sql : SchemaStatements()) {
        // The one statement object is prepared again for each text.
        st->Prepare(sql);
        st->Execute();
    }
}
