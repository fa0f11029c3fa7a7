// Writes a large profile home (bench/LargeProfile.h) to run the program on:
//
//   bench_MakeLargeProfile HOME [--untitled] [--new URL]... [--no-index]
//                          [--channels N] [--items N] [--big N] [--downloads N] [--library N] [--base URL]
//
// then run the program on it, for example with
//   HOME=HOME XDG_CONFIG_HOME=HOME/.config XDG_DATA_HOME=HOME/.local/share XDG_CACHE_HOME=HOME/.cache
//   XDG_DOCUMENTS_DIR=HOME/Documents build/bin/quillet
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <wx/init.h>

#include "bench/BenchProcess.h"
#include "bench/LargeProfile.h"

// Turns the command line into a set of profile options, then builds the profile in one call and
// prints a summary. The exit code tells a script what happened: 2 when the arguments could not be
// read, 1 when building threw, 0 when the profile was made.
int main(int argc, char** argv)
{
    quillet::bench::LargeProfileOptions options;
    std::string home;
    // The lambda fills home and options by reference, so both must be declared before this call,
    // and they hold usable values only when it returns true.
    const bool read = quillet::bench::ReadArguments(
        argc, argv,
        "HOME [--untitled] [--new URL]... [--no-index] [--channels N] [--items N] [--big N] [--downloads N] "
        "[--library N] [--base URL]",
        [&](quillet::bench::BenchArguments& args) {
            home = args.PlainText("HOME");
            // HOME is positional: without this check, a call starting with --items 500 would take
            // "--items" as the folder to write to.
            if (home.empty() || home[0] == '-')
                throw quillet::bench::UsageError("the profile's HOME folder comes first, not \"" + home + "\"");
            // The loop's body is the one if/else chain, so a new option must join it before the
            // final else. --new adds to a list, while the others overwrite: "--new A --new B
            // --items 5 --items 9" gives two new channels and 9 items.
            while (args.More())
                if (args.Option("--untitled"))
                    options.untitledOutlines = true;
                else if (args.Option("--new"))
                    options.newChannels.push_back(args.Text());
                else if (args.Option("--no-index"))
                    options.fullTextIndex = false;
                else if (args.Option("--channels"))
                    options.channels = args.Number(1);
                else if (args.Option("--items"))
                    options.items = args.Number(0);
                else if (args.Option("--big"))
                    options.bigChannelItems = args.Number(0);
                else if (args.Option("--downloads"))
                    options.downloads = args.Number(0);
                else if (args.Option("--library"))
                    options.libraryRows = args.Number(0);
                else if (args.Option("--base"))
                    options.channelBase = args.Text();
                else
                    args.Unknown();
        });
    if (!read)
        return 2;
    // Keeps wxWidgets initialized until main returns, so it has to stand outside the try and
    // before the profile is made.
    wxInitializer wx;
    try {
        const auto start = std::chrono::steady_clock::now();
        const quillet::bench::LargeProfile profile = quillet::bench::MakeLargeProfile(home, options);
        // The channel count and the big channel's figures come from the finished profile, the
        // other counts from the options asked for.
        std::printf("profile %s: %zu channels, %d items (%d in %s, the last selected), %d downloads, %d library "
                    "files, in %.1f s\n",
                    profile.home.c_str(), profile.channelURLs.size(), options.items, profile.bigChannelItems,
                    profile.bigChannelURL.c_str(), options.downloads, options.libraryRows,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
        return 1;
    }
    return 0;
}
