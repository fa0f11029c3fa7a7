// A large user profile for benchmarks: a complete profile home as a user who has followed many
// channels for a long time has one - the settings, the channels and favourites lists, the database
// in the program's own place with every channel, item, enclosure, download and library row as the
// program writes them, the full-text index of the items and the media files of the library - built
// in one transaction of batched rows instead of the program's refreshes.
//
// The defaults: 1,000 channels (the first of them, "Channel 0000", holds 10,000 items, the others
// share the rest), 100,000 items with one enclosure each, a download for every enclosure, 60,000 of
// them complete with their file in the library; the first channel is the last selected one
// (LastSelectedFeedURL), so the program shows it at start.
//
// Run the program on it with quillet::test::UseProfileHome(home) (in this process), or with HOME and
// the XDG folders pointed into it (another process).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "platform/Ibpp.h"

namespace quillet::bench {

struct LargeProfileOptions {
    int channels = 1000;         // stored, subscribed channels
    int items = 100000;          // items of all channels, one enclosure each
    int bigChannelItems = 10000; // of them in the first channel
    int downloads = 100000;      // enclosures with a download (spread evenly over the items)
    int libraryRows = 60000;     // of those, complete downloads whose file is in the library
    // The channels are <channelBase>/channelNNNN.xml (an address that does not resolve by default).
    std::string channelBase = "http://channels.example";
    // The channels list names no titles, as for channels the program has not loaded yet (each
    // loaded channel's first title then names and selects it in the tree).
    bool untitledOutlines = false;
    // Channels subscribed in the channels list only, with no title and no rows: the program has
    // never loaded them, so the next refresh is their first (a cold one).
    std::vector<std::string> newChannels;
    // The items in the full-text index, as the program indexes the items it stores.
    bool fullTextIndex = true;
};

struct LargeProfile {
    std::filesystem::path home;               // the profile's HOME
    std::string dataFolder;                   // <home>/.local/share/Quillet: database and lists
    std::string bigChannelURL;                // the first channel, LastSelectedFeedURL
    int bigChannelItems = 0;
    std::vector<std::string> channelURLs;     // the stored channels, the big one first
};

// Writes the profile into `home` (a new or empty folder, or an earlier large profile, which is
// replaced; any other folder is refused) and returns what it holds; points this process's HOME and XDG folders at it (UseProfileHome), so a program started
// afterwards runs on it. Loads the program's content-type table and makes an application object of
// its own for the download paths when none exists, so it runs before the program starts in this
// process. Throws std::exception (the database's, or std::runtime_error) when the profile cannot be
// written.
LargeProfile MakeLargeProfile(const std::filesystem::path& home, const LargeProfileOptions& options = {});

// The bare database read of a channel's list: its Item rows (texts and descriptions) and the
// channel's Enclosure rows, read in one pass and joined to the items, as the program lists a channel
// (channels/ChannelItems.h), in one read-only transaction of the given attachment. Returns the
// milliseconds taken; `rows` gets the item count, `enclosureRows` (when given) the enclosures joined
// to them.
double ReadChannelRows(const IBPP::Database& db, const std::string& channelURL, int& rows,
                       int* enclosureRows = nullptr);

} // namespace quillet::bench
