// HTTP download throughput: one large file (default 1 GiB of random bytes, made in a temporary folder)
// served on 127.0.0.1 by the test server in a child process, fetched by CHTTPDownload (temporary file, move to the final
// name) and by the curl command-line tool writing the same URL to a file, alternately, in one run.
// Prints each run's time and rate, and the ratios of the best and of the median times (curl time /
// our time: above 1 means we are faster).
//
// Usage: bench_HttpDownloadBench [megabytes] [rounds]   (default 1024 6)
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "channels/ContentType.h"
#include "core/FileUtils.h"
#include "bench/BenchProcess.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "support/ChildServer.h"
#include "support/HttpTestServer.h"
#include "support/TestEnvironment.h"
#include "transfers/HTTPDownload.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace quillet::test;

namespace {

void MakeRandomFile(const fs::path& path, int64_t size)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<uint64_t> block(1 << 19); // 4 MiB
    uint64_t x = 0x9E3779B97F4A7C15ull;
    for (int64_t written = 0; written < size;) {
        for (uint64_t& v : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            v = x;
        }
        int64_t n = std::min<int64_t>(size - written, static_cast<int64_t>(block.size() * sizeof(uint64_t)));
        out.write(reinterpret_cast<const char*>(block.data()), n);
        written += n;
    }
}

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

} // namespace

int main(int argc, char** argv)
{
    int megabytes = 1024, rounds = 6;
    if (!quillet::bench::ReadNumbers(argc, argv, {{"megabytes", 1, &megabytes}, {"rounds", 1, &rounds}}))
        return 2;
    const int64_t size = int64_t(megabytes) * 1024 * 1024;
    if (std::system("curl --version > /dev/null 2>&1") != 0) {
        std::fprintf(stderr, "the curl command-line tool is missing (Debian package curl)\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    SetUpTestProcess();
    int rc = 0;
    {
        TempDir work;
        const fs::path source = work.path() / "source.bin";
        auto made = Clock::now();
        MakeRandomFile(source, size);
        std::printf("made %lld MiB of random bytes in %.2f s\n", static_cast<long long>(megabytes), Seconds(made));

        // The server runs in a process of its own, as a real server would: in ours, its threads'
        // memory traffic would slow our transfer (shared address space) and not curl's.
        ChildServer child([&](const ChildServer::Ready& ready) {
            HttpTestServer server;
            server.Serve("/big.bin", {.file = source.string(), .contentType = "application/octet-stream"});
            ready(server.Port());
        });
        const int port = child.Port();
        if (port == 0)
            return 1;

        wxInitializer wx;
        CQLTApp app;
        InitializeContentTypes();
        CQLTSettings& settings = app.GetSettings();
        settings.SetInt("ProxyType", 1);
        for (std::string* folder : {&settings.m_videoFolder, &settings.m_audioFolder, &settings.m_torrentsFolder,
                                    &settings.m_dataFolder}) {
            *folder = (work.path() / "media").string();
        }
        fs::create_directories(work.path() / "media");

        const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big.bin";
        const fs::path curlOut = work.path() / "curl.bin";

        // Each run starts with no dirty pages left by the one before (sync), and the two take turns
        // at going first, so neither pays for the other's write-back.
        auto runOurs = [&](double& seconds) {
            CHTTPDownload download(nullptr, url);
            ::sync();
            auto start = Clock::now();
            try {
                download.RunDownload();
            } catch (const CException& e) {
                std::fprintf(stderr, "download failed: %s\n", e.what());
                return false;
            }
            seconds = Seconds(start);
            int64_t got = GetFileSize64(download.GetTargetPath());
            fs::remove(download.GetTargetPath());
            if (download.GetStateValue() != DS_COMPLETE || got != size) {
                std::fprintf(stderr, "download incomplete: state %d, %lld bytes\n", download.GetStateValue(),
                             static_cast<long long>(got));
                return false;
            }
            return true;
        };
        auto runCurl = [&](double& seconds) {
            std::string command = "curl -s -o '" + curlOut.string() + "' '" + url + "'";
            ::sync();
            auto start = Clock::now();
            int curlRc = std::system(command.c_str());
            seconds = Seconds(start);
            int64_t got = GetFileSize64(curlOut.string());
            fs::remove(curlOut);
            if (curlRc != 0 || got != size) {
                std::fprintf(stderr, "curl failed (%d)\n", curlRc);
                return false;
            }
            return true;
        };
        double bestOurs = 1e9, bestCurl = 1e9;
        std::vector<double> allOurs, allCurl;
        // A first, untimed round of each: the page cache settles after the source file was written.
        double warmOurs = 0, warmCurl = 0;
        if (!runOurs(warmOurs) || !runCurl(warmCurl))
            rc = 1;
        else
            std::printf("warm-up: CHTTPDownload %.2f s, curl %.2f s (not counted)\n", warmOurs, warmCurl);
        for (int round = 1; round <= rounds && rc == 0; ++round) {
            double ours = 0, curl = 0;
            bool ok = round % 2 ? runOurs(ours) && runCurl(curl) : runCurl(curl) && runOurs(ours);
            if (!ok) {
                rc = 1;
                break;
            }
            allOurs.push_back(ours);
            allCurl.push_back(curl);
            bestOurs = std::min(bestOurs, ours);
            bestCurl = std::min(bestCurl, curl);
            std::printf("round %d: CHTTPDownload %.2f s (%.0f MiB/s), curl %.2f s (%.0f MiB/s)\n", round, ours,
                        megabytes / ours, curl, megabytes / curl);
        }
        if (rc == 0) {
            auto median = [](std::vector<double> v) {
                std::sort(v.begin(), v.end());
                return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
            };
            double medOurs = median(allOurs), medCurl = median(allCurl);
            std::printf("best: CHTTPDownload %.2f s, curl %.2f s; ratio curl/CHTTPDownload = %.2f\n", bestOurs,
                        bestCurl, bestCurl / bestOurs);
            std::printf("median: CHTTPDownload %.2f s, curl %.2f s; ratio curl/CHTTPDownload = %.2f\n", medOurs,
                        medCurl, medCurl / medOurs);
        }
    }
    TearDownTestProcess();
    return rc;
}
