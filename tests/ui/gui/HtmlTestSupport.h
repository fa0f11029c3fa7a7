// What the HTML control and content view tests share: the page text of a control read only once
// its web process can answer, and a recording stand-in for the program that opens web and mail
// addresses.
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <string>

#include <webkit2/webkit2.h>
#include <wx/webview.h>

#include "support/GuiPump.h"

#include "platform/Shell.h"
#include "support/TestEnvironment.h"
#include "ui/gui/controls/HtmlCtrl.h"

namespace quillet::test {

// The text of the control's page; empty while its web process has not connected back.
inline std::string PageText(const CHtmlCtrl* ctrl)
{
    return ctrl ? ctrl->GetPageText() : std::string();
}

// True while the web view loads its page. (The control's IsBusy follows the toolkit's flag, which a
// frame's navigation inside the page sets again and no end of the page's load clears.)
inline bool PageLoading(const CHtmlCtrl* ctrl)
{
    wxWebView* view = ctrl ? ctrl->GetWebView() : nullptr;
    return view && webkit_web_view_is_loading(WEBKIT_WEB_VIEW(view->GetNativeBackend()));
}

// Pumps until the control's page holds `text` (and, when `address` is given, is at that address)
// and has finished loading.
inline bool WaitForPage(const CHtmlCtrl* ctrl, const std::string& text, const std::string& address = {}, int ms = 60000)
{
    return PumpUntil([&] {
        return PageText(ctrl).find(text) != std::string::npos && (address.empty() || ctrl->GetLocationURL() == address) &&
               !PageLoading(ctrl);
    }, ms);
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
    std::string WaitForLines(size_t lines, int ms = 30000) const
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
