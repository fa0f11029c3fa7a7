// A recording stand-in for the program that opens web and mail addresses, for the HTML control and
// content view tests.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include "support/GuiPump.h"

#include "platform/Shell.h"
#include "support/TestEnvironment.h"

namespace quillet::test {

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
    std::string WaitForLines(size_t lines, int ms = 10000) const
    {
        PumpUntil([&] {
            std::string text = Log();
            return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) >= lines;
        }, ms);
        return Log();
    }

private:
    TempDir m_dir;
    std::string m_log;
};

} // namespace quillet::test
