/*
 * Decides from the stored cookie and version whether this start is a first run, an upgrade or
 * neither, and carries the decision out. ApplyStartupDecision reads both values through get,
 * DecideStartup weighs them with the help of CompareVersions, and the resulting flags steer the
 * clean-up and then the writes.
 */
#include "core/StartupDecision.h"

#include <array>
#include <cstdint>

namespace {

// Splits a dotted version into four numbers; false when it is not a version.
bool ParseVersion(const std::string& text, std::array<uint64_t, 4>& parts)
{
    parts = {0, 0, 0, 0};
    size_t count = 0;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == '.') {
            ++i;
            continue;
        }
        // A fifth number is refused here; a text without any number, such as "..", fails at the
        // end because count stays 0.
        if (count == parts.size())
            return false;
        uint64_t value = 0;
        size_t start = i;
        for (; i < text.size() && text[i] != '.'; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return false;
            // Eighteen digits fit in 64 bits, so the value cannot overflow.
            if (i - start < 18)
                value = value * 10 + static_cast<uint64_t>(text[i] - '0');
        }
        parts[count++] = value;
    }
    return count > 0;
}

} // namespace

int CompareVersions(const std::string& first, const std::string& second)
{
    std::array<uint64_t, 4> a, b;
    if (!ParseVersion(first, a))
        return -21;
    if (!ParseVersion(second, b))
        return -22;
    for (size_t i = 0; i < a.size(); ++i) {
        // Numbers are compared, not text, so 1.10 is above 1.9.
        if (a[i] != b[i])
            return a[i] > b[i] ? 1 : -1;
    }
    return 0;
}

StartupDecision DecideStartup(const std::string& storedCookie, const std::string& storedVersion,
                              const std::string& runningVersion)
{
    StartupDecision d;
    if (storedCookie.empty()) {
        d.firstRunOrUpgrade = true;
        d.newCookie = true;
    }
    if (storedVersion.empty()) {
        d.firstRunOrUpgrade = true;
        d.writeVersion = true;
    } else if (CompareVersions(storedVersion, runningVersion) < 0) {
        // An unreadable stored version lands here too, as its code -21 is below 0.
        d.firstRunOrUpgrade = true;
        d.writeVersion = true;
        d.upgrade = true;
    }
    return d;
}

StartupDecision ApplyStartupDecision(const std::function<std::string(const std::string&)>& get,
                                     const std::function<void(const std::string&, const std::string&)>& set,
                                     const std::string& runningVersion,
                                     const std::function<std::string()>& newCookie,
                                     const std::function<void()>& upgradeCleanUp, std::string& cookie)
{
    cookie = get("Cookie");
    const StartupDecision d = DecideStartup(cookie, get("Version"), runningVersion);
    if (d.newCookie)
        cookie = newCookie();
    if (d.upgrade)
        upgradeCleanUp();
    // An upgrade writes the existing cookie back as well, since the clean-up may have removed it
    // from the store.
    if (d.newCookie || d.upgrade)
        set("Cookie", cookie);
    if (d.writeVersion)
        set("Version", runningVersion);
    return d;
}
