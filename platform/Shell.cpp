/*
 * Checks a target against a short list of accepted forms and passes it as a single argument to the
 * opener program. Open tests for a URL first and for a local path second, then finds the opener on
 * PATH and starts it through CProcess. The opener's name is the only shared state, guarded by its
 * mutex. Failure reports arrive later, on the thread that reaps the opener.
 */
#include "platform/Shell.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>

#include "platform/Process.h"

namespace {

std::mutex g_openerLock;
std::string g_opener;

// The unsigned type matters: as signed values, UTF-8 bytes from 0x80 up would be negative and
// count as control characters.
bool HasControlOrBlank(const std::string& text)
{
    for (unsigned char c : text)
        if (c <= 0x20 || c == 0x7f)
            return true;
    return false;
}

std::string LowerScheme(const std::string& text)
{
    size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0)
        return {};
    std::string scheme = text.substr(0, colon);
    for (char& c : scheme) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            return {};
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return scheme;
}

bool IsAllowedUrl(const std::string& text)
{
    if (HasControlOrBlank(text))
        return false;
    std::string scheme = LowerScheme(text);
    if (scheme == "http" || scheme == "https") {
        size_t rest = scheme.size() + 1;
        if (text.compare(rest, 2, "//") != 0)
            return false;
        size_t hostStart = rest + 2;
        size_t hostEnd = text.find_first_of("/?#", hostStart);
        return hostEnd != hostStart && hostStart < text.size();
    }
    if (scheme == "mailto")
        return text.size() > scheme.size() + 1;
    return false;
}

bool IsExistingLocalPath(const std::string& text)
{
    // stat would stop at an embedded NUL and check a shorter path than the one given.
    if (text.empty() || text.find('\0') != std::string::npos)
        return false;
    struct stat st {};
    return stat(text.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISDIR(st.st_mode));
}

} // namespace

bool CShell::IsOpenable(const std::string& target) { return IsAllowedUrl(target) || IsExistingLocalPath(target); }

bool CShell::Open(const std::string& target, const std::string& workingFolder)
{
    return Open(target, workingFolder, nullptr);
}

bool CShell::Open(const std::string& target, const std::string& workingFolder, std::function<void()> failed)
{
    std::string argument;
    if (IsAllowedUrl(target)) {
        argument = target;
    } else if (IsExistingLocalPath(target)) {
        // An absolute path can never be taken for an option of the opener.
        std::error_code ec;
        // A relative target is resolved against this process's current folder, not
        // `workingFolder`.
        argument = std::filesystem::absolute(target, ec).string();
        if (ec)
            return false;
    } else {
        return false;
    }
    std::string opener;
    {
        // The name is copied under the lock, so the PATH search and the launch run without holding
        // it.
        std::lock_guard<std::mutex> guard(g_openerLock);
        opener = g_opener;
    }
    std::string program = CProcess::FindProgram(opener.empty() ? "xdg-open" : opener);
    if (program.empty())
        return false;
    if (!failed)
        return CProcess::Start({program, argument}, workingFolder);
    const auto started = std::chrono::steady_clock::now();
    return CProcess::Start({program, argument}, workingFolder, [started, failed = std::move(failed)](int status) {
        // Both conditions are needed: a non-zero status after 20 seconds or more is not reported.
        if (status != 0 && std::chrono::steady_clock::now() - started < std::chrono::milliseconds(kFailureWindowMs))
            failed();
    });
}

void CShell::SetOpener(const std::string& program)
{
    std::lock_guard<std::mutex> guard(g_openerLock);
    g_opener = program;
}
