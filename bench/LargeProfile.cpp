/*
 * Builds a complete user profile on disk and times the reading of one channel from such a
 * database. MakeLargeProfile prepares the home folder and the settings, generates the channels
 * once and hands the same list to WriteChannelsList and ProfileWriter, so the outlines and the
 * rows agree on URLs. ProfileWriter derives channel, media kind, dates and download state from one
 * running item number, without random choices. The order matters: the folders and settings must be
 * in place before the database opens, and the application object must live while the download
 * paths are worked out. ReadChannelRows needs only an open attachment and a channel's URL.
 */
#include "bench/LargeProfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <stdexcept>

#include "channels/ChannelItems.h"
#include "channels/ContentType.h"
#include "channels/Feed.h"
#include "channels/FeedsDoc.h"
#include "core/FileUtils.h"
#include "core/QLTApp.h"
#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "core/Sha1Digest.h"
#include "platform/ConfigStore.h"
#include "platform/CredentialStore.h"
#include "platform/Folders.h"
#include "support/TestEnvironment.h"
#include "transfers/Download.h"
#include "transfers/HTTPDownload.h"
#include "transfers/LibraryItem.h"
#include "transfers/MediaFileInfo.h"

namespace fs = std::filesystem;

namespace quillet::bench {

namespace {

// The file that marks a folder as a large profile, which a new one may replace.
constexpr const char* kMarkerFile = ".quillet-large-profile";

// Whether element `i` of `total` is one of `count` spread evenly over them.
bool Spread(int64_t i, int64_t count, int64_t total)
{
    // An element is chosen when the running share i * count / total steps up to the next whole
    // number. With 3 of 5 the shares after each element are 0, 1, 1, 2, 3, so elements 1, 3 and 4
    // are chosen. The steps add up to count, provided count is not above total. The 64-bit
    // arguments matter: 100,000 * 100,000 does not fit in 32 bits.
    return total > 0 && (i + 1) * count / total > i * count / total;
}

std::string Number(int n, int width)
{
    std::string text = std::to_string(n);
    // Number(7, 4) gives "0007"; a number already wider than the width stays whole. The comparison
    // comes first because the subtraction is unsigned and would wrap around.
    return std::string(width > static_cast<int>(text.size()) ? width - text.size() : 0, '0') + text;
}

struct Channel {
    std::string url, link, title, description;
};

// Every row of the profile, in one transaction.
class ProfileWriter {
public:
    ProfileWriter(CQLTDatabase& database, const LargeProfileOptions& options, const std::vector<Channel>& channels)
        : m_database(database), m_options(options), m_channels(channels), m_db(database.GetDatabase())
    {
    }

    // Items, enclosures, downloads and library rows are written in a single pass, each stage only
    // for the items that reach it: an item without a download leaves the loop early, as does a
    // download without a library file. An exception on the way leaves the transaction uncommitted.
    void Write()
    {
        // Read once, so that all the dates of the profile are offsets from the same moment.
        const CTime now = CTime::GetCurrentTime();
        const CTime zero(0);
        IBPP::Transaction tr = NewWriteTransaction(m_db);
        tr->Start();

        IBPP::Statement feed = NewStatement(m_db, tr);
        // Set counts only the question marks, not the columns: Category is a literal, so Title is
        // parameter 6 although it is the seventh column. The same holds for the other statements
        // here; a literal turned into a parameter shifts the numbers after it.
        feed->Prepare("INSERT INTO Feed (FeedURL, FeedLink, PrevRefreshTime, LastRefreshTime, LastViewedTime, Category, "
                      "Title, Description, Language, Copyright, ManagingEditor, WebMaster, PubDate, LastBuildDate, "
                      "FeedGenerator, Rating, Docs, ImageURL, TTL, FeedUserID, FeedPassword, RefreshInterval, Flags, "
                      "ErrorMessage, LastSyncTime) VALUES(?, ?, ?, ?, ?, '', ?, ?, 'en-us', '', '', '', ?, ?, "
                      "'Bench Generator', '', '', '', 0, '', '', 0, ?, '', ?)");
        for (const Channel& channel : m_channels) {
            feed->Set(1, channel.url);
            feed->Set(2, channel.link);
            feed->Set(3, now - CTimeSpan(0, 1, 0, 0));
            feed->Set(4, now - CTimeSpan(0, 1, 0, 0));
            feed->Set(5, now - CTimeSpan(1, 0, 0, 0));
            feed->Set(6, channel.title);
            feed->Set(7, channel.description);
            feed->Set(8, now - CTimeSpan(0, 2, 0, 0));
            feed->Set(9, now - CTimeSpan(0, 2, 0, 0));
            feed->Set(10, static_cast<int32_t>(FEED_SUBSCRIBED));
            feed->Set(11, zero);
            feed->Execute();
        }

        IBPP::Statement item = NewStatement(m_db, tr);
        item->Prepare("INSERT INTO Item (ItemID, FeedURL, ItemGUID, Link, LastRefreshTime, Category, Title, Author, "
                      "Comments, PubDate, LastViewedTime, VoteFlag, ViewedCount, ViewedDuration, Flags, Description, "
                      "Content, LastSyncTime) VALUES(?, ?, ?, ?, ?, 'Episodes', ?, '', '', ?, ?, 0, "
                      "0, 0, ?, ?, ?, ?)");
        IBPP::Statement enclosure = NewStatement(m_db, tr);
        enclosure->Prepare("INSERT INTO Enclosure (EnclosureID, FeedURL, ItemGUID, EnclosureURL, ContentType, ContentLength, "
                           "Duration, BitRate, Flags, LastSyncTime) VALUES(?, ?, ?, ?, ?, ?, 0, 0, 0, ?)");
        IBPP::Statement download = NewStatement(m_db, tr);
        download->Prepare("INSERT INTO Download (DownloadURL, SeqNumber, ContentType, ContentLength, TimeStarted, "
                          "TimeCompleted, Flags, ErrorMessage, TorrentData, FastResumeData, LastSyncTime) "
                          "VALUES(?, 0, ?, ?, ?, ?, ?, '', ?, ?, ?)");
        IBPP::Statement library = NewStatement(m_db, tr);
        library->Prepare("INSERT INTO Library (ItemID, LibraryName, FileName, ItemGUID, EnclosureURL, ContentType, "
                         "ContentLength, Rating, Duration, SizeX, SizeY, Bitrate, RepeatCount, ViewedCount, "
                         "ViewedDuration, Flags, LastSyncTime, ThumbnailBits) "
                         "VALUES(?, ?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?, 1, ?, ?, ?, ?, ?)");

        // A video's thumbnail as the program stores it (the media facts' largest size).
        const std::vector<uint8_t> thumbnail = CThumbnail(80, 45).ToBitmapImage();
        std::vector<CIndexItem> indexed;
        // Numbers the downloads, not the items, because the library files are spread over the
        // downloads.
        int downloadOrdinal = 0;
        int channelItem = 0;
        for (int i = 0; i < m_options.items; ++i) {
            const int c = ChannelOf(i);
            const Channel& channel = m_channels[c];
            // The item's place within its own channel. With the defaults, items 10000 to 10998 are
            // number 0 of channels 1 to 999, and item 10999 is number 1 of channel 1.
            channelItem = i < m_options.bigChannelItems ? i : (i - m_options.bigChannelItems) / (int(m_channels.size()) - 1);
            const bool video = i % 3 == 0;
            // The running number makes the guid unique in the whole profile. The item, its
            // enclosure and its library row all carry it, and ReadChannelRows joins on it.
            const std::string guid = channel.link + "episode-" + std::to_string(i);
            const std::string url = "http://media.channels.example/c" + Number(c, 4) + "/episode-" +
                                    std::to_string(i) + (video ? ".mp4" : ".mp3");
            const std::string mime = video ? "video/mp4" : "audio/mpeg";
            const int64_t length = (video ? 80000000 : 20000000) + i;
            // A channel's items lie seven hours apart, the newest one hour old. Item 5 is 5 * 7 +
            // 1 = 36 hours old, and item 9999 of the big channel about eight years.
            const CTime published = now - CTimeSpan(int64_t(channelItem) * 3600 * 7 + 3600);
            const std::string title = "Episode " + std::to_string(channelItem) + " of " + channel.title;
            const std::string description = "<p>In this episode of <b>" + channel.title +
                                            "</b>: news, a long talk about things that matter, and the listeners' "
                                            "letters. Show notes at <a href=\"" + channel.link + "\">our site</a>.</p>";
            const std::string itemID = MakeItemID(channel.url, guid);

            item->Set(1, itemID);
            item->Set(2, channel.url);
            item->Set(3, guid);
            item->Set(4, channel.link + "episodes/" + std::to_string(i));
            item->Set(5, now - CTimeSpan(0, 1, 0, 0));
            item->Set(6, title);
            item->Set(7, published);
            item->Set(8, zero);
            // The older items have been read.
            item->Set(9, static_cast<int32_t>(channelItem >= 5 ? ITEM_READ : 0));
            // The blob is made in the transaction that inserts the row, and written before it is
            // bound to the statement.
            IBPP::Blob text = IBPP::BlobFactory(m_db, tr);
            WriteBlobString(text, description);
            item->Set(10, text);
            IBPP::Blob content = IBPP::BlobFactory(m_db, tr);
            WriteBlobString(content, "");
            item->Set(11, content);
            item->Set(12, zero);
            item->Execute();

            enclosure->Set(1, MakeEnclosureID(guid, url));
            enclosure->Set(2, channel.url);
            enclosure->Set(3, guid);
            enclosure->Set(4, url);
            enclosure->Set(5, mime);
            enclosure->Set(6, length);
            enclosure->Set(7, zero);
            enclosure->Execute();

            // This stands before the first continue, so that items without a download are indexed
            // too.
            if (m_options.fullTextIndex)
                indexed.push_back({itemID, title, description, ""});
            // Batches keep the list short: 4,500 items go in as two batches of 2,000 here and a
            // last one of 500 after the loop.
            if (indexed.size() >= 2000)
                FlushIndex(indexed);

            if (!Spread(i, m_options.downloads, m_options.items))
                continue;
            const int ordinal = downloadOrdinal++;
            // With the defaults three of every five downloads are in the library: ordinals 1, 3
            // and 4, then 6, 8 and 9. Ordinals divisible by 20 fall outside it, which gives 5,000
            // stopped transfers and 35,000 not on disk.
            const bool inLibrary = Spread(ordinal, m_options.libraryRows, m_options.downloads);
            // What the program leaves: complete files, enclosures recorded but never fetched (not on
            // disk), and some transfers stopped halfway.
            const int state = inLibrary ? DS_COMPLETE : ordinal % 20 == 0 ? DS_STOPPED : DS_NOT_ON_DISK;
            download->Set(1, url);
            download->Set(2, mime);
            download->Set(3, length);
            // The times must fit the state: a complete download starts an hour after publication
            // and ends five minutes later, a stopped one has only a start, and one not on disk has
            // neither.
            download->Set(4, state == DS_NOT_ON_DISK ? zero : published + CTimeSpan(0, 1, 0, 0));
            download->Set(5, state == DS_COMPLETE ? published + CTimeSpan(0, 1, 5, 0) : zero);
            download->Set(6, static_cast<int32_t>(state));
            IBPP::Blob torrent = IBPP::BlobFactory(m_db, tr);
            WriteBlob(torrent, nullptr, 0);
            download->Set(7, torrent);
            IBPP::Blob resume = IBPP::BlobFactory(m_db, tr);
            WriteBlob(resume, nullptr, 0);
            download->Set(8, resume);
            download->Set(9, zero);
            download->Execute();
            if (!inLibrary)
                continue;

            // The file where the program puts it, and its row as the program stores it.
            CHTTPDownload made(nullptr, url);
            made.SetContentType(mime);
            const std::string path = made.GetTargetPath();
            // An empty path ends the whole build, before anything is committed.
            if (path.empty())
                throw std::runtime_error("no media folder for " + url);
            CreateFile(path);
            const bool viewed = ordinal % 3 == 0;
            // The path is part of what the id is made from, so it has to be known first.
            library->Set(1, MakeLibraryItemID(DEFAULT_LIBRARY_NAME, guid, url, path));
            library->Set(2, std::string(DEFAULT_LIBRARY_NAME));
            library->Set(3, path);
            library->Set(4, guid);
            library->Set(5, url);
            library->Set(6, mime);
            library->Set(7, length);
            // Durations run from 300 to 3599 and then begin again.
            library->Set(8, static_cast<int64_t>(300 + i % 3300));
            library->Set(9, static_cast<int32_t>(video ? 640 : 0));
            library->Set(10, static_cast<int32_t>(video ? 360 : 0));
            library->Set(11, static_cast<int32_t>(video ? 1024 : 128));
            library->Set(12, static_cast<int32_t>(viewed ? 1 : 0));
            library->Set(13, static_cast<int32_t>(viewed ? 240 : 0));
            library->Set(14, static_cast<int32_t>(viewed ? LIF_VIEWED : 0));
            library->Set(15, zero);
            IBPP::Blob bits = IBPP::BlobFactory(m_db, tr);
            // Videos all share the one thumbnail; audio files get a blob without bytes.
            WriteBlob(bits, video ? thumbnail.data() : nullptr, video ? thumbnail.size() : 0);
            library->Set(16, bits);
            library->Execute();
        }
        tr->Commit();
        // Hands over the last, incomplete batch; with 100,000 items the batches come out even and
        // nothing is left.
        FlushIndex(indexed);
    }

private:
    // The first bigChannelItems items go to channel 0, the rest are dealt in turn to the others:
    // with the defaults item 10000 goes to channel 1, item 10998 to channel 999 and item 10999 to
    // channel 1 again.
    int ChannelOf(int item) const
    {
        if (item < m_options.bigChannelItems || m_channels.size() < 2)
            return 0;
        return 1 + (item - m_options.bigChannelItems) % (int(m_channels.size()) - 1);
    }

    // Empties the list after handing it over, so the caller can go on filling it; an empty list
    // does not reach the index.
    void FlushIndex(std::vector<CIndexItem>& items)
    {
        if (!items.empty())
            m_database.GetIndex().AddItems(items);
        items.clear();
    }

    // The file stays empty whatever ContentLength its row states, so tens of thousands of library
    // files take hardly any disk space. The folder must exist already: open creates the file, not
    // its parents.
    static void CreateFile(const std::string& path)
    {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0)
            throw std::runtime_error("cannot create " + path);
        ::close(fd);
    }

    CQLTDatabase& m_database;
    // Options and channels are held by reference, so both must outlive the writer.
    const LargeProfileOptions& m_options;
    const std::vector<Channel>& m_channels;
    IBPP::Database m_db;
};

void WriteChannelsList(const std::string& path, const std::vector<Channel>& channels, const LargeProfileOptions& options)
{
    CFeedsDoc list(path);
    list.CreateDocument();
    CXMLNode body = list.GetBody();
    // In the tree's order (sorted by label), as the program saves the list.
    for (const Channel& channel : channels)
        CFeedsDoc::CreateOutline(body, options.untitledOutlines ? std::string() : channel.title, channel.url,
                                 channel.link, channel.description);
    // These follow the stored channels and stay out of the vector ProfileWriter gets, so they have
    // no Feed row.
    for (const std::string& url : options.newChannels)
        CFeedsDoc::CreateOutline(body, "", url);
    list.Save();
}

} // namespace

LargeProfile MakeLargeProfile(const fs::path& home, const LargeProfileOptions& options)
{
    // Each count is a part of the one before it. Spread relies on this: with count above total,
    // one element could cover two steps and too few would be chosen.
    if (options.channels < 1 || options.items < 0 || options.bigChannelItems > options.items ||
        options.downloads > options.items || options.libraryRows > options.downloads)
        throw std::runtime_error("the profile's counts do not fit together");
    if (GetQLTApp())
        throw std::runtime_error("the profile is made before the program starts in this process");
    // An earlier large profile is replaced; nothing else is ever removed: a wrong argument must not
    // cost anyone a home folder.
    const fs::path marker = home / kMarkerFile;
    // A missing or empty folder passes; one with contents must hold the marker.
    if (fs::exists(home) && !fs::is_empty(home)) {
        if (!fs::exists(marker))
            throw std::runtime_error("the folder " + home.string() + " holds something else than a large profile");
        fs::remove_all(home);
    }
    quillet::test::UseProfileHome(home);
    // The marker is written ahead of the lists and the database, so a build that fails later
    // leaves a folder that the next call may replace.
    quillet::test::WriteFile(marker, "A large profile for benchmarks (bench/LargeProfile.h).\n");
    const std::string typesError = InitializeContentTypes();
    if (!typesError.empty())
        throw std::runtime_error(typesError);

    // The profile's own settings files (this process's stores may have opened another profile's).
    CConfigStore store(CConfigStore::DefaultPath());
    CCredentialStore credentials(CCredentialStore::DefaultFilePath());
    CQLTSettings settings(store, credentials);
    // Load has to come before the folder members are read below, both for the application and for
    // the profile's data folder.
    settings.Load(); // the folders, as the program makes them at its start
    // The download paths come from the application's folders (set here, not stored again).
    CQLTApp app;
    // The application has a settings object of its own, separate from the one loaded above, so the
    // folders are carried over one by one.
    app.GetSettings().m_videoFolder = settings.m_videoFolder;
    app.GetSettings().m_audioFolder = settings.m_audioFolder;
    app.GetSettings().m_torrentsFolder = settings.m_torrentsFolder;
    app.GetSettings().m_dataFolder = settings.m_dataFolder;

    LargeProfile profile;
    profile.home = home;
    profile.dataFolder = settings.m_appDataFolder;
    std::vector<Channel> channels;
    for (int c = 0; c < options.channels; ++c) {
        const std::string n = Number(c, 4);
        Channel channel;
        // Channel 7 gets channel0007.xml, the link folder c0007 and the title "Channel 0007".
        // Thanks to the four digits, sorting by title gives the order of creation up to channel
        // 9999.
        channel.url = options.channelBase + "/channel" + n + ".xml";
        channel.link = options.channelBase + "/c" + n + "/";
        channel.title = "Channel " + n;
        channel.description = "Talk and news, week after week: channel " + n + ".";
        // The URL is copied out before the channel is moved away on the next line.
        profile.channelURLs.push_back(channel.url);
        channels.push_back(std::move(channel));
    }
    profile.bigChannelURL = channels.front().url;
    profile.bigChannelItems = options.bigChannelItems;

    // A user of long standing: neither a first run nor an upgrade (either would move the database
    // aside), and the big channel was the last one shown.
    settings.SetString("Cookie", NewGuidText());
    settings.SetString("Version", QUILLET_VERSION);
    settings.SetString("LastSelectedFeedURL", profile.bigChannelURL);

    WriteChannelsList(profile.dataFolder + "/" + OPML_CHANNELS_FILE, channels, options);
    CFeedsDoc favourites(profile.dataFolder + "/" + OPML_FAVORITES_FILE);
    favourites.CreateDocument();
    favourites.Save();

    CQLTDatabase database(settings);
    database.Open(false);
    // The temporary writer lives to the end of this statement, within the lifetime of everything
    // it refers to.
    ProfileWriter(database, options, channels).Write();
    database.Close(); // as a clean exit leaves it: no in-use marker, the index optimised
    // A program started in this process reads the settings through the process-wide store.
    if (CConfigStore::Instance().GetPath() == store.GetPath())
        CConfigStore::Instance().Reload();
    return profile;
}

// The clock runs from before the transaction starts until after its commit, so preparing the
// statement and loading the enclosures count as well.
double ReadChannelRows(const IBPP::Database& db, const std::string& channelURL, int& rows, int* enclosureRows)
{
    const auto start = std::chrono::steady_clock::now();
    IBPP::Transaction tr = NewReadTransaction(db);
    tr->Start();
    IBPP::Statement st = NewStatement(db, tr);
    st->Prepare(ChannelItemsStatement());
    st->Set(1, channelURL);
    st->Set(2, static_cast<int32_t>(ITEM_REMOVED));
    st->Execute();
    // All the channel's enclosures are loaded in one go, keyed by guid, so the loop below looks
    // them up in memory instead of running a query for each item.
    const ChannelEnclosures enclosures = ReadChannelEnclosures(db, tr, channelURL);
    // One string takes the texts in turn and their values are dropped: fetching them is the work
    // being timed. Only the guid is used, for the join.
    std::string text, guid;
    CTime published;
    int32_t flags = 0;
    int enclosureCount = 0;
    rows = 0;
    while (st->Fetch()) {
        st->Get(1, text);
        st->Get(2, guid);
        st->Get(3, text);
        st->Get(4, text);
        st->Get(5, text);
        st->Get(6, published);
        // Getting a blob column yields only a handle, so the text is read separately. Get returns
        // true for a null column, which is then skipped.
        for (int column : {7, 8}) {
            IBPP::Blob blob = IBPP::BlobFactory(db, tr);
            if (!st->Get(column, blob))
                ReadBlobString(blob, text);
        }
        st->Get(9, flags);
        st->Get(10, text);
        // An item without enclosures adds nothing, and enclosures whose guid matches no fetched
        // item are not counted.
        if (auto found = enclosures.find(guid); found != enclosures.end())
            enclosureCount += static_cast<int>(found->second.size());
        ++rows;
    }
    tr->Commit();
    if (enclosureRows)
        *enclosureRows = enclosureCount;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace quillet::bench
