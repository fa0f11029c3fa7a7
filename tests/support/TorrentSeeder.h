// BitTorrent fixtures for tests and benchmarks (header only; the includer links libtorrent):
// generated payload files, v1-only .torrent files, a seeding libtorrent session on 127.0.0.1 with a
// port chosen at run time, and the bencoded answer of a one-peer tracker.
//
//   WriteGeneratedFile(dir + "/Show/a.avi", 3 << 20, 1);
//   std::string torrent = MakeTorrent(dir + "/Show", "http://127.0.0.1:PORT/announce");
//   TorrentSeeder seeder(torrent, dir);              // seeds what lies in dir
//   server.Serve("/announce", {.body = TrackerAnswer(seeder.Port()), .contentType = "text/plain"});
#pragma once

#include <libtorrent/add_torrent_params.hpp>
#include <libtorrent/bencode.hpp>
#include <libtorrent/create_torrent.hpp>
#include <libtorrent/hasher.hpp>
#include <libtorrent/session.hpp>
#include <libtorrent/session_params.hpp>
#include <libtorrent/torrent_info.hpp>
#include <libtorrent/torrent_status.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/TestEnvironment.h"

namespace quillet::test {

// `size` bytes of a fixed pseudo-random sequence of the given seed (parent folders are created),
// written a MiB at a time.
inline void WriteGeneratedFile(const std::string& path, int64_t size, uint32_t seed)
{
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    std::vector<char> block(1 << 20);
    uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
    for (int64_t done = 0; done < size;) {
        for (size_t i = 0; i < block.size(); i += 8) {
            x ^= x << 13, x ^= x >> 7, x ^= x << 17;
            for (int k = 0; k < 8; ++k)
                block[i + k] = static_cast<char>(x >> (8 * k));
        }
        auto n = static_cast<std::streamsize>(std::min<int64_t>(size - done, static_cast<int64_t>(block.size())));
        out.write(block.data(), n);
        done += n;
    }
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// The bencoded v1-only .torrent of a file or folder (named inside the torrent by its last name),
// hashed from the files themselves; optional tracker URL and piece size (0: libtorrent's choice).
inline std::string MakeTorrent(const std::string& path, const std::string& tracker = {}, int pieceSize = 0)
{
    lt::file_storage fs;
    lt::add_files(fs, path);
    lt::create_torrent ct(fs, pieceSize, lt::create_torrent::v1_only);
    if (!tracker.empty())
        ct.add_tracker(tracker);
    lt::set_piece_hashes(ct, std::filesystem::path(path).parent_path().string());
    std::vector<char> bytes;
    lt::bencode(std::back_inserter(bytes), ct.generate());
    return std::string(bytes.begin(), bytes.end());
}

// `size` bytes of the sequence WriteGeneratedFile writes for the seed.
inline std::string GeneratedBytes(int64_t size, uint32_t seed)
{
    std::string bytes(static_cast<size_t>(size), '\0');
    uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
    for (size_t i = 0; i < bytes.size(); i += 8) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        for (size_t k = 0; k < 8 && i + k < bytes.size(); ++k)
            bytes[i + k] = static_cast<char>(x >> (8 * k));
    }
    return bytes;
}

// A bencoded .torrent written by hand from file paths (each a list of path parts) and a name: for
// torrents no honest tool would make ("../x", "/etc/x"). File i holds GeneratedBytes(fileSize, i + 1);
// optional tracker URL.
inline std::string MakeRawTorrent(const std::string& name, const std::vector<std::vector<std::string>>& paths,
                                  int64_t fileSize = 1024, const std::string& tracker = {})
{
    constexpr int pieceLength = 16384;
    lt::entry info(lt::entry::dictionary_t);
    info["name"] = name;
    info["piece length"] = pieceLength;
    lt::entry::list_type files;
    std::string payload;
    for (size_t i = 0; i < paths.size(); ++i) {
        lt::entry file(lt::entry::dictionary_t);
        file["length"] = fileSize;
        lt::entry::list_type p;
        for (const auto& part : paths[i])
            p.emplace_back(part);
        file["path"] = p;
        files.push_back(file);
        payload += GeneratedBytes(fileSize, static_cast<uint32_t>(i + 1));
    }
    info["files"] = files;
    std::string pieces;
    for (size_t at = 0; at < payload.size(); at += pieceLength) {
        lt::hasher h(payload.data() + at, static_cast<int>(std::min<size_t>(pieceLength, payload.size() - at)));
        lt::sha1_hash digest = h.final();
        pieces.append(digest.data(), digest.size());
    }
    info["pieces"] = pieces;
    lt::entry torrent(lt::entry::dictionary_t);
    torrent["info"] = info;
    if (!tracker.empty())
        torrent["announce"] = tracker;
    std::vector<char> bytes;
    lt::bencode(std::back_inserter(bytes), torrent);
    return std::string(bytes.begin(), bytes.end());
}

// Writes the payload of a MakeRawTorrent torrent where libtorrent puts its files under `saveDir`.
inline void WriteRawPayload(const std::string& torrent, const std::string& saveDir, int64_t fileSize = 1024)
{
    lt::torrent_info info(lt::span<const char>(torrent.data(), static_cast<std::ptrdiff_t>(torrent.size())), lt::from_span);
    int n = 0;
    for (lt::file_index_t i : info.files().file_range()) {
        std::filesystem::path path = info.files().file_path(i, saveDir);
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << GeneratedBytes(fileSize, static_cast<uint32_t>(++n));
    }
}

// A tracker's answer that names one peer on 127.0.0.1 (compact form), announce interval 1 s.
inline std::string TrackerAnswer(int peerPort)
{
    std::string peer = {'\x7f', '\0', '\0', '\x01', static_cast<char>((peerPort >> 8) & 0xff),
                        static_cast<char>(peerPort & 0xff)};
    return "d8:intervali1e12:min intervali1e5:peers6:" + peer + "e";
}

// A libtorrent session on 127.0.0.1 that seeds one torrent from `savePath`.
class TorrentSeeder {
public:
    TorrentSeeder(const std::string& torrent, const std::string& savePath, int uploadLimit = 0)
    {
        lt::settings_pack pack;
        pack.set_str(lt::settings_pack::listen_interfaces, "127.0.0.1:0");
        pack.set_bool(lt::settings_pack::enable_dht, false);
        pack.set_bool(lt::settings_pack::enable_lsd, false);
        pack.set_bool(lt::settings_pack::enable_upnp, false);
        pack.set_bool(lt::settings_pack::enable_natpmp, false);
        pack.set_int(lt::settings_pack::alert_mask, 0);
        // Every peer of a test comes from 127.0.0.1, a restarted one too.
        pack.set_bool(lt::settings_pack::allow_multiple_connections_per_ip, true);
        m_session = std::make_unique<lt::session>(lt::session_params(std::move(pack)));
        lt::add_torrent_params params;
        params.ti = std::make_shared<lt::torrent_info>(lt::span<const char>(torrent.data(), torrent.size()),
                                                       lt::from_span);
        params.save_path = savePath;
        params.flags &= ~(lt::torrent_flags::auto_managed | lt::torrent_flags::paused);
        params.upload_limit = uploadLimit;
        m_handle = m_session->add_torrent(std::move(params));
        // Checked and seeding before the test goes on.
        auto deadline = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(60));
        while (!m_handle.status().is_seeding) {
            if (std::chrono::steady_clock::now() > deadline)
                throw std::runtime_error("the seeder never became a seed");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    int Port() const { return m_session->listen_port(); }
    lt::torrent_handle Handle() const { return m_handle; }
    lt::session& Session() { return *m_session; }

private:
    std::unique_ptr<lt::session> m_session;
    lt::torrent_handle m_handle;
};

} // namespace quillet::test
