/*
 * Keeps one desktop entry that serves all registered schemes. The entry itself is the only record
 * of them: Register reads the list back, adds the new scheme and writes the whole file anew, so
 * `MimeType=` must stay in the form GetRegisteredSchemes parses. QuoteExecArgument prepares the
 * executable's path for the Exec line.
 */
#include "platform/UrlSchemeHandler.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/Folders.h"
#include "platform/Process.h"

namespace {

const char* const MIME_PREFIX = "x-scheme-handler/";

// Only lower case passes, so "Feed" is refused rather than converted, and one scheme cannot be
// listed in two spellings.
bool ValidScheme(const std::string& scheme)
{
    if (scheme.empty() || !std::isalpha(static_cast<unsigned char>(scheme[0])))
        return false;
    return std::all_of(scheme.begin(), scheme.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c)) || std::isdigit(static_cast<unsigned char>(c)) ||
               c == '+' || c == '-' || c == '.';
    });
}

} // namespace

std::string CUrlSchemeHandler::GetDesktopFilePath()
{
    return CFolders::GetDataHome() + "/applications/" + DESKTOP_FILE_NAME;
}

// Works in two passes, one for each layer of the format. A dollar sign in the path gains one
// backslash in the first pass, and that backslash is doubled in the second, so /a$b comes out as
// "/a\\$b" with its quotes. A percent sign is doubled because a single one starts a field code
// such as %u.
std::string CUrlSchemeHandler::QuoteExecArgument(const std::string& path)
{
    std::string quoted = "\"";
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return {};
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    quoted += '"';
    // The Exec value is a string value: its backslashes are escaped once more.
    std::string value;
    for (char c : quoted) {
        if (c == '\\')
            value += '\\';
        value += c;
    }
    return value;
}

std::vector<std::string> CUrlSchemeHandler::GetRegisteredSchemes()
{
    std::vector<std::string> schemes;
    std::ifstream in(GetDesktopFilePath());
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("MimeType=", 0) != 0)
            continue;
        // 9 is the length of "MimeType=".
        std::string list = line.substr(9);
        size_t start = 0;
        while (start < list.size()) {
            size_t end = list.find(';', start);
            if (end == std::string::npos)
                end = list.size();
            std::string type = list.substr(start, end - start);
            // For "x-scheme-handler/feed;x-scheme-handler/quillet;" this collects "feed" and
            // "quillet"; after the last semicolon `start` equals the size and the loop ends. Types
            // without the prefix are skipped.
            if (type.rfind(MIME_PREFIX, 0) == 0)
                schemes.push_back(type.substr(std::char_traits<char>::length(MIME_PREFIX)));
            start = end + 1;
        }
    }
    return schemes;
}

// The entry has a single Exec line, so the executable given last serves the schemes registered
// earlier too.
bool CUrlSchemeHandler::Register(const std::string& scheme, const std::string& executable)
{
    if (!ValidScheme(scheme) || executable.empty() || executable[0] != '/')
        return false;
    std::string quotedExe = QuoteExecArgument(executable);
    if (quotedExe.empty())
        return false;
    std::vector<std::string> schemes = GetRegisteredSchemes();
    // A scheme already listed is not added twice, yet the entry is still rewritten, which lets a
    // repeated call update the executable's path.
    if (std::find(schemes.begin(), schemes.end(), scheme) == schemes.end())
        schemes.push_back(scheme);
    std::string mimeTypes;
    for (const std::string& s : schemes)
        mimeTypes += MIME_PREFIX + s + ";";

    std::string content = "[Desktop Entry]\n"
                          "Type=Application\n"
                          "Name=Quillet\n"
                          "Comment=URL:Quillet protocol\n"
                          "Exec=" + quotedExe + " %u\n"
                          "Terminal=false\n"
                          "NoDisplay=true\n"
                          "MimeType=" + mimeTypes + "\n";
    std::string path = GetDesktopFilePath();
    // The folder must exist before the file is written into it; on a new account it may not.
    if (CFolders::CreateFolderTree(path.substr(0, path.rfind('/'))) != 0 || !CAtomicFile::Write(path, content, 0644))
        return false;
    // Making it the default is best effort: a desktop without xdg-mime still finds the entry.
    std::string xdgMime = CProcess::FindProgram("xdg-mime");
    // Waits up to ten seconds for the tool, so the caller may be held that long. Its result is
    // ignored.
    if (!xdgMime.empty())
        CProcess::Run({xdgMime, "default", DESKTOP_FILE_NAME, MIME_PREFIX + scheme}, 10000);
    return true;
}

bool CUrlSchemeHandler::Unregister()
{
    std::string path = GetDesktopFilePath();
    // An entry that was already absent counts as removed, so calling this twice succeeds both
    // times.
    return unlink(path.c_str()) == 0 || errno == ENOENT;
}
