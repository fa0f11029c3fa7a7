// Helpers of the HTML control and content view tests: event pumping with a deadline and a recording
// stand-in for the program that opens web and mail addresses.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>

#include <wx/app.h>
#include <wx/utils.h>

#include "platform/Shell.h"
#include "support/TestEnvironment.h"

namespace quillet::test {

// Pumps events until `done` or the deadline; returns `done()`.
inline bool PumpUntil(const std::function<bool()>& done, double seconds = 10)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(static_cast<int>(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    return true;
}

// Pumps events for a while (to show that something does not happen).
inline void PumpFor(double seconds)
{
    PumpUntil([] { return false; }, seconds);
}

// Installs an opener that appends each address it is given, one a line, to its log.
class RecordingOpener {
public:
    RecordingOpener()
    {
        m_log = (m_dir / "opened.log").string();
        std::string script = (m_dir / "opener").string();
        WriteFile(script, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + m_log + "'\n");
        chmod(script.c_str(), 0755);
        CShell::SetOpener(script);
    }
    ~RecordingOpener() { CShell::SetOpener({}); }

    std::string Log() const { return ReadFile(m_log); }
    // Waits until the log holds `lines` lines and returns it.
    std::string WaitForLines(size_t lines, double seconds = 10) const
    {
        PumpUntil([&] {
            std::string text = Log();
            return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines;
        }, seconds);
        return Log();
    }

private:
    TempDir m_dir;
    std::string m_log;
};

} // namespace quillet::test
