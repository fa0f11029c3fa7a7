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

#include "bench/LargeProfile.h"

int main(int argc, char** argv)
{
    if (argc < 2 || argv[1][0] == '-') {
        std::fprintf(stderr,
                     "usage: %s HOME [--untitled] [--new URL]... [--no-index] [--channels N] [--items N] [--big N] "
                     "[--downloads N] [--library N] [--base URL]\n",
                     argv[0]);
        return 2;
    }
    quillet::bench::LargeProfileOptions options;
    for (int i = 2; i < argc; ++i) {
        auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : ""; };
        if (!std::strcmp(argv[i], "--untitled"))
            options.untitledOutlines = true;
        else if (!std::strcmp(argv[i], "--new"))
            options.newChannels.push_back(next());
        else if (!std::strcmp(argv[i], "--no-index"))
            options.fullTextIndex = false;
        else if (!std::strcmp(argv[i], "--channels"))
            options.channels = std::atoi(next());
        else if (!std::strcmp(argv[i], "--items"))
            options.items = std::atoi(next());
        else if (!std::strcmp(argv[i], "--big"))
            options.bigChannelItems = std::atoi(next());
        else if (!std::strcmp(argv[i], "--downloads"))
            options.downloads = std::atoi(next());
        else if (!std::strcmp(argv[i], "--library"))
            options.libraryRows = std::atoi(next());
        else if (!std::strcmp(argv[i], "--base"))
            options.channelBase = next();
        else {
            std::fprintf(stderr, "unknown option %s\n", argv[i]);
            return 2;
        }
    }
    wxInitializer wx;
    try {
        const auto start = std::chrono::steady_clock::now();
        const quillet::bench::LargeProfile profile = quillet::bench::MakeLargeProfile(argv[1], options);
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
