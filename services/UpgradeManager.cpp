/*
 * Keeps a worker thread that repeats three steps: read the version file, fetch the files it lists
 * if it offers something newer, and sleep until the next round. CheckForUpgrade stores the offer
 * in the manager, StartDownloads picks the file list up from there, and the getters hand out
 * copies under m_lock. That lock is not held during network transfers, so the getters do not wait
 * for one. m_cancel ends a transfer, the walk over the files and the sleep alike; Start clears it,
 * and Stop sets it and then joins the thread.
 */
#include "services/UpgradeManager.h"

#include <cstdio>
#include <filesystem>
#include <set>
#include <sys/resource.h>
#include <unistd.h>

#include "core/ErrorReport.h"
#include "core/FileUtils.h"
#include "core/HttpHelpers.h"
#include "core/MainWindow.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/StartupDecision.h"
#include "core/XMLDoc.h"
#include "platform/AsciiText.h"
#include "platform/Folders.h"
#include "platform/HttpClient.h"

namespace {

const char* const UNSET_VERSION = "0.0.0.0";
const char* const NEVER_OLDER_VERSION = "9.9.9.9";
// A download keeps this suffix until it is complete, so a partial file never stands under its
// final name.
const char* const PART_SUFFIX = ".part";
const char* const FALLBACK_NAME = "upgrade";

// "%41" becomes "A" (4 * 16 + 1 = 65). An incomplete or non-hex escape is copied as it stands, and
// decoded text is not decoded again: "%2541" gives "%41".
std::string PercentDecode(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = HexDigitValue(text[i + 1]);
            const int lo = HexDigitValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

} // namespace

// `out` is touched only once the root's name fits; an element that is absent leaves its field as
// the caller had it, such as the status "Unknown".
bool ReadVersionFile(const CXMLDoc& doc, SVersionFile& out)
{
    if (!doc.HasRoot())
        return false;
    CXMLNode root = doc.GetRoot();
    if (root.GetName() != "Quillet")
        return false;
    for (CXMLNode child : root.GetChildElements()) {
        const std::string name = child.GetName();
        if (name == "version")
            out.version = child.GetText();
        else if (name == "status")
            out.status = child.GetText();
        else if (name == "description")
            out.description = child.GetText();
        else if (name == "comments")
            out.comments = child.GetText();
        else if (name == "files") {
            out.files.clear();
            for (CXMLNode file : child.GetChildElements())
                if (file.GetName() == "file")
                    out.files.push_back(file.GetText());
        }
    }
    return true;
}

bool IsNewerVersion(const std::string& current, const std::string& offered)
{
    // Exactly -1 means older; a test for < 0 would also accept -21 and -22, the codes for
    // unreadable text.
    return CompareVersions(current, offered) == -1;
}

std::string GetProgramFileVersion(const std::string& builtVersion)
{
    if (builtVersion.empty() || builtVersion == UNSET_VERSION)
        return NEVER_OLDER_VERSION;
    return builtVersion;
}

std::string GetProgramFileVersion()
{
    CQLTApp* app = GetQLTApp();
    return GetProgramFileVersion(app ? app->GetVersion() : std::string());
}

std::string UpgradeFileName(const std::string& url)
{
    UrlParts parts;
    if (!ParseUrl(url, parts))
        return {};
    std::string path = parts.object;
    // The query goes first because it may hold slashes: "/dl/a.deb?x=/b" has to give "a.deb", not
    // "b".
    const size_t end = path.find_first_of("?#");
    if (end != std::string::npos)
        path.erase(end);
    const size_t slash = path.find_last_of('/');
    // Decoding after the split exposes an encoded slash to the check below: "..%2Fx" becomes
    // "../x" and is replaced by "upgrade".
    std::string name = PercentDecode(slash == std::string::npos ? path : path.substr(slash + 1));
    bool usable = !name.empty() && name != "." && name != ".." && name.size() <= 200;
    // Unsigned, so that UTF-8 bytes from 128 up are not negative and taken for control characters.
    for (unsigned char c : name)
        if (c < 32 || c == 127 || c == '/' || c == '\\')
            usable = false;
    return usable ? name : FALLBACK_NAME;
}

std::string GetUpgradeFolder() { return CFolders::GetCacheHome() + "/quillet/upgrades"; }

// ---- the manager --------------------------------------------------------------------------------

CVersionManager::CVersionManager() = default;

// Destroying a std::thread that is still joinable would terminate the program.
CVersionManager::~CVersionManager() { Stop(); }

void CVersionManager::SetOptions(Options options)
{
    std::lock_guard lk(m_lock);
    m_options = std::move(options);
}

void CVersionManager::Start()
{
    std::lock_guard threadLock(m_threadLock);
    if (m_running)
        return;
    {
        std::lock_guard lk(m_lock);
        m_currentVersion = m_options.currentVersion.empty() ? GetProgramFileVersion() : m_options.currentVersion;
    }
    // Cleared before the thread exists; otherwise a Start after a Stop would leave its loop at
    // once.
    m_cancel = false;
    m_running = true;
    m_thread = std::thread([this] { ThreadProc(); });
}

void CVersionManager::Stop()
{
    std::lock_guard threadLock(m_threadLock);
    if (!m_running)
        return;
    {
        // Set under m_wakeLock so that the change cannot fall between the worker's test of the
        // flag and its sleep; the wake-up would be lost and the join could last a whole interval.
        std::lock_guard lk(m_wakeLock);
        m_cancel = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    m_running = false;
}

bool CVersionManager::IsRunning() const
{
    return m_running && !m_cancel;
}

std::string CVersionManager::GetCurrentVersion()
{
    std::lock_guard lk(m_lock);
    // Needed when called before Start. The value is then kept, so a later SetOptions shows only
    // after the next Start.
    if (m_currentVersion.empty())
        m_currentVersion = m_options.currentVersion.empty() ? GetProgramFileVersion() : m_options.currentVersion;
    return m_currentVersion;
}

void CVersionManager::GetLocalFiles(std::vector<std::string>& files) const
{
    std::lock_guard lk(m_lock);
    files.insert(files.end(), m_localFiles.begin(), m_localFiles.end());
}

std::string CVersionManager::GetDescription() const
{
    std::lock_guard lk(m_lock);
    return m_description;
}

std::string CVersionManager::GetComments() const
{
    std::lock_guard lk(m_lock);
    return m_comments;
}

int CVersionManager::GetCheckCount() const
{
    std::lock_guard lk(m_lock);
    return m_checks;
}

std::string CVersionManager::Folder() const
{
    std::lock_guard lk(m_lock);
    return m_options.folder.empty() ? GetUpgradeFolder() : m_options.folder;
}

void CVersionManager::ThreadProc()
{
    // Below the user-interface thread and the transfers: the check is never urgent.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10);
    while (!Stopping()) {
        if (CheckForUpgrade() && !Stopping())
            StartDownloads();
        // Copied so that m_lock is free during the wait; a changed interval counts from the next
        // round.
        std::chrono::milliseconds interval;
        {
            std::lock_guard lk(m_lock);
            interval = m_options.interval;
        }
        std::unique_lock lk(m_wakeLock);
        m_wake.wait_for(lk, interval, [this] { return m_cancel.load(); });
    }
}

bool CVersionManager::CheckForUpgrade()
{
    const std::string current = GetCurrentVersion();
    std::string url;
    {
        std::lock_guard lk(m_lock);
        url = m_options.versionURL;
    }
    if (url.empty() && GetQLTApp())
        url = GetQLTApp()->GetSettings().GetVersionURL();
    SVersionFile offer;
    bool read = false;
    UrlParts parts;
    // ".invalid" has 8 characters; the size test guards the subtraction, which would wrap round
    // for a shorter host.
    const bool placeholder = ParseUrl(url, parts) && parts.host.size() >= 8 &&
                             ToLowerASCII(parts.host.substr(parts.host.size() - 8)) == ".invalid";
    CQLTApp* app = GetQLTApp();
    if (placeholder || (app && !app->IsOnline())) {
        // A host under the reserved ".invalid" domain (the default address of an unconfigured
        // program) never answers, and offline nothing is asked.
        std::lock_guard lk(m_lock);
        ++m_checks;
        return false;
    }
    try {
        std::string headers, body;
        HTTPGet(url, headers,
                [&body](const char* data, size_t size) {
                    if (body.size() + size > 1024 * 1024)
                        return false; // a version file is small
                    body.append(data, size);
                    return true;
                },
                nullptr, nullptr, &m_cancel);
        CXMLDoc doc;
        doc.LoadBytes(body, CharsetOf(headers));
        read = ReadVersionFile(doc, offer);
    } catch (const std::exception&) {
        read = false;
    }
    const bool newer = read && IsNewerVersion(current, offer.version);
    std::vector<std::string> dropped;
    {
        std::lock_guard lk(m_lock);
        ++m_checks;
        if (read) {
            m_status = offer.status;
            m_description = offer.description;
            m_comments = offer.comments;
            m_upgradeFiles = offer.files;
        }
        // A failed read also leaves `newer` false but must not cost the files already downloaded,
        // hence the test of both.
        if (read && !newer) {
            // Nothing (any more) to install: the earlier upgrade's files go.
            m_localFiles.clear();
            m_fetched.clear();
        }
    }
    // Outside m_lock, because RemoveFilesOtherThan reaches Folder(), which takes that
    // non-recursive mutex itself.
    if (read && !newer)
        RemoveFilesOtherThan({});
    return newer;
}

void CVersionManager::StartDownloads()
{
    const std::string folder = Folder();
    if (CFolders::CreateFolderTree(folder) != 0)
        return;
    MakeOwnerOnly(folder);

    std::vector<std::string> urls;
    std::map<std::string, std::string> previous;
    {
        std::lock_guard lk(m_lock);
        urls = m_upgradeFiles;
        previous = m_fetched;
    }

    // The paths of this list: one base name each, made distinct within the list.
    std::vector<std::string> paths;
    std::set<std::string> names;
    for (const std::string& url : urls) {
        std::string name = UpgradeFileName(url);
        if (name.empty()) {
            // An empty entry keeps `paths` parallel to `urls`; the loops below skip it.
            paths.emplace_back();
            continue;
        }
        const std::string base = name;
        // Three URLs ending in "a.deb" become "a.deb", "2-a.deb" and "3-a.deb".
        for (int n = 2; names.count(name); ++n)
            name = std::to_string(n) + "-" + base;
        names.insert(name);
        paths.push_back(folder + "/" + name);
    }
    RemoveFilesOtherThan(paths);

    // The list's complete files, in the list's order: those of earlier walks that are still there at
    // once, each new one as it completes. The list is never empty meanwhile, nor after a stop in the
    // middle of the walk.
    std::map<std::string, std::string> fetched;
    for (size_t i = 0; i < urls.size(); ++i) {
        auto kept = previous.find(urls[i]);
        // A file is reused only for the same URL under the same path, as a reordered list can give
        // a name to another URL. m_fetched lives in memory, so a new manager starts without it and
        // downloads again.
        if (!paths[i].empty() && kept != previous.end() && kept->second == paths[i] && FileExists(paths[i]))
            fetched[urls[i]] = paths[i];
    }
    auto publish = [&] {
        std::vector<std::string> local;
        for (size_t i = 0; i < urls.size(); ++i)
            if (fetched.count(urls[i]))
                local.push_back(paths[i]);
        std::lock_guard lk(m_lock);
        m_localFiles = std::move(local);
        m_fetched = fetched;
    };
    // Published before any download: the files of an older list have just been removed, so their
    // paths must go too.
    publish();

    for (size_t i = 0; i < urls.size() && !Stopping(); ++i) {
        const std::string& url = urls[i];
        const std::string& path = paths[i];
        if (path.empty() || fetched.count(url))
            continue;
        if (!DownloadFile(url, path))
            continue;
        fetched[url] = path;
        publish();
        // Posted after publish(), so the new path is already in the list when the window handles
        // the message. The message carries a plain pointer, so the manager has to be alive by
        // then.
        PostToMainWindow(WM_QLT_SHOW_POPUP, NOTIFY_UPGRADE_READY, reinterpret_cast<LPARAM>(this));
    }
}

bool CVersionManager::DownloadFile(const std::string& url, const std::string& path)
{
    const std::string part = path + PART_SUFFIX;
    FILE* file = std::fopen(part.c_str(), "wb");
    if (!file)
        return false;
    MakeOwnerOnly(part);
    bool ok = false;
    try {
        HttpRequest request;
        ApplyHttpSessionSettings(request);
        request.url = url;
        request.cancel = &m_cancel;
        request.receiveBufferSize = 256 * 1024;
        request.timeoutMs = 0; // an installer is as large as a media file: only the stall limit ends it
        bool refused = false;
        request.bodyStart = [&refused](long status, const std::string&) {
            // Only 200 counts, so that an error page is not saved as an installer.
            refused = status != 200;
            return !refused;
        };
        request.sink = [file](const char* data, size_t size) { return std::fwrite(data, 1, size, file) == size; };
        HttpResponse response = HttpPerform(request);
        ok = !refused && response.status == 200;
    } catch (const std::exception& e) {
        if (!Stopping())
            ReportStdException("Exception downloading upgrade [" + StripUrlUserInfo(url) + "].", e, 2);
        ok = false;
    }
    // fclose writes out the buffered rest, so a full disk may show only here; it has to precede
    // the rename.
    if (std::fclose(file) != 0)
        ok = false;
    std::error_code ec;
    if (ok) {
        // Source and target share a folder, so the rename replaces an existing file in one step.
        std::filesystem::rename(part, path, ec);
        ok = !ec;
    }
    if (!ok)
        std::filesystem::remove(part, ec);
    return ok;
}

void CVersionManager::RemoveFilesOtherThan(const std::vector<std::string>& keep)
{
    const std::string folder = Folder();
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec))
        return;
    // Paths are compared as text, so `keep` has to be built from Folder() as StartDownloads does.
    // An empty list clears out the folder's regular files; subfolders stay.
    std::set<std::string> kept(keep.begin(), keep.end());
    std::vector<std::filesystem::path> gone;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        if (!kept.count(entry.path().string()) && entry.is_regular_file(ec))
            gone.push_back(entry.path());
    // Deleted only after the walk, since it is unspecified whether a directory iterator notices
    // changes made under it.
    for (const auto& path : gone)
        std::filesystem::remove(path, ec);
}
