// A real channel database for the channel engine's tests: an application object whose database
// manager serves a fresh "Quillet.fdb" (with its full-text index) in a temporary folder, and small
// writers of Feed, Item and Enclosure rows that go straight to the tables.
#pragma once

#include <memory>
#include <string>

#include "channels/Feed.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "support/SqlExec.h"
#include "support/TestEnvironment.h"

namespace quillet::test {

class ChannelTestDatabase {
public:
    ChannelTestDatabase()
    {
        auto manager = std::make_unique<CQLTDatabase>(folder.str(), "plovertan");
        manager->Open(false);
        app.SetDatabaseManager(std::move(manager));
        app.GetSettings().m_appDataFolder = folder.str(); // the log goes here too
    }
    ~ChannelTestDatabase()
    {
        if (CQLTDatabase* manager = app.GetDatabaseManager())
            manager->Close();
    }

    CQLTDatabase& Manager() { return *app.GetDatabaseManager(); }
    // The calling thread's attachment.
    IBPP::Database Db() { return Manager().GetDatabase(); }

    // Runs `sql` with the given parameters in a write transaction of its own.
    template <class... Args>
    void Exec(const std::string& sql, const Args&... args)
    {
        ExecSql(Db(), sql, args...);
    }

    void AddFeed(const std::string& url, uint32_t flags, const std::string& title = {})
    {
        Exec("INSERT INTO Feed (FeedURL, FeedLink, Title, Flags) VALUES (?, ?, ?, ?)", url,
             std::string("http://example.org/"), title, static_cast<int32_t>(flags));
    }
    void AddItem(const std::string& feedURL, const std::string& guid, uint32_t flags)
    {
        Exec("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, Flags) VALUES (?, ?, ?, ?, ?)",
             MakeItemID(feedURL, guid), feedURL, guid, guid, static_cast<int32_t>(flags));
    }
    void AddEnclosure(const std::string& feedURL, const std::string& guid, const std::string& url)
    {
        Exec("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, Flags) VALUES (?, ?, ?, ?, ?)",
             MakeEnclosureID(guid, url) , feedURL, guid, url, int32_t(0));
    }

    TempDir folder;
    CQLTApp app;
};

} // namespace quillet::test
