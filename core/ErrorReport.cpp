/*
 * Turns failures into log lines and, for serious ones, into a question to the user and a form
 * posted to the service. The public reporters build a text and hand it to Report, which cleans it,
 * logs it and may ask the main window; a yes starts SendBugReport on a background worker. Writing
 * and reading the log file share one lock. SendBugReport logs its own failures with WriteLog
 * directly, so a failed post cannot raise a new question.
 */
#include "core/ErrorReport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <utility>

#include <wx/debug.h>
#include <wx/string.h>

#include "core/BackgroundWork.h"
#include "core/HttpHelpers.h"
#include "core/MainWindow.h"
#include "core/ProgramEnd.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/SysInfo.h"
#include "platform/HttpClient.h"
#include "platform/Time.h"

namespace {

// One writer or reader of the log at a time, so no line is mixed with another or dropped.
std::mutex g_logLock;

// Cuts the text to `limit` bytes without splitting a UTF-8 sequence.
std::string CutMessage(std::string text, size_t limit = QLT_MAX_ERROR_MESSAGE)
{
    if (text.size() <= limit)
        return text;
    size_t end = limit;
    // text[end] is the first byte to go. While it is a continuation byte (10xxxxxx) the cut would
    // fall inside a character, so it moves back: with limit 4, "abc" followed by a two-byte
    // character is cut to 3 bytes.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

std::string SystemMessage(int code)
{
    return CutMessage(std::system_category().message(code));
}

std::string AppVersion()
{
    CQLTApp* app = GetQLTApp();
    // Reports can come while there is no application object; the version is then empty.
    return app ? app->GetVersion() : std::string();
}

std::string ServiceApiURL()
{
    CQLTApp* app = GetQLTApp();
    return app ? app->GetSettings().m_apiURL : std::string();
}

bool WriteAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        // write may accept only part of the data, so the loop goes on from `done`. An interrupted
        // call is repeated; a return of 0 counts as failure, which keeps the loop from spinning.
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    return true;
}

// Reads the whole log; false when it cannot be opened.
bool ReadLog(std::string& content)
{
    std::string path = GetLogFilePath();
    if (path.empty())
        return false;
    std::lock_guard lk(g_logLock);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream all;
    // An empty log sets only the fail bit of `all`, which is not looked at: the result is then
    // true with empty content.
    all << in.rdbuf();
    content = all.str();
    return true;
}

std::string BuildBugReportForm(const std::string& version, const std::string& text, const std::string& sysInfo,
                               const std::string& log)
{
    return "submit=send&subject=\"Quillet/Win " + URLEncode(version) + "\"&message=\"" + URLEncode(text) +
           "\"&sysinfo=\"" + URLEncode(sysInfo) + "\"&loginfo=\"LOG INFO:\r" + URLEncode(log) + "\"";
}

// "scheme://host[:port]/bugreport.php" of the service's API URL; empty when there is none.
std::string BugReportURL()
{
    UrlParts parts;
    if (!ParseUrl(ServiceApiURL(), parts) || parts.host.empty())
        return {};
    // An IPv6 address needs brackets, or its colons would run into the port's: host "::1" with
    // port 8080 gives "[::1]:8080". Port 0 adds nothing.
    bool ipv6 = parts.host.find(':') != std::string::npos && parts.host.front() != '[';
    std::string url = parts.scheme + "://" + (ipv6 ? "[" + parts.host + "]" : parts.host);
    if (parts.port)
        url += ":" + std::to_string(parts.port);
    return url + "/bugreport.php";
}

// How a report's text reaches the error-report form: as it is, or behind the report's context (the
// reports of an exception or an error code, whose own message does not say what failed).
enum class FormText { Text, ContextAndText };

// The log line and the question show the context once, in front of the text.
void Report(const std::string& context, const std::string& text, int level, bool mayAsk,
            FormText form = FormText::Text)
{
    try {
        if (level < 2)
            return;
        std::string cleanContext = StripUserInfoInText(context);
        std::string cleanText = StripUserInfoInText(text);
        // Logged before the question, so the line is there whatever the user answers, and a report
        // sent afterwards carries it in its copy of the log.
        WriteLog(cleanContext, cleanText);
        if (level < 3 || !mayAsk || IsProgramEndRequested())
            return;
        // The window receives the address of this local string and its answer is the call's
        // result, so the string must stay alive until the call returns. The worker outlives this
        // function and therefore gets its own copy of the body.
        std::string question = "Quillet has encountered an error.\r\n" + cleanContext + ": " + cleanText +
                               "\r\nEmail this error report to the Quillet development team?";
        // The report goes on a background worker: nobody waits for the service.
        if (SendToMainWindow(WM_QLT_ASK_ERROR_REPORT, 0, reinterpret_cast<LPARAM>(&question)) == 1)
            RunInBackground([body = form == FormText::ContextAndText ? cleanContext + ": " + cleanText : cleanText](
                                const std::atomic<bool>& cancel) { SendBugReport(body, &cancel); });
    } catch (...) {
        // A report never fails its caller.
    }
}

void LogAssertion(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg)
{
    static std::mutex lock;
    static std::set<std::pair<std::string, int>> seen;
    const std::string where(file.utf8_str());
    {
        std::lock_guard lk(lock);
        // The lock covers only this check and is free again before the report is made. An
        // assertion that fails during the reporting can thus enter here without blocking on a lock
        // its own thread holds, and a repeat of the same place stops at once.
        if (!seen.emplace(where, line).second)
            return;
    }
    std::string text = "Assertion failed in " + std::string(func.utf8_str()) + " (" + where + ":" +
                       std::to_string(line) + "): " + std::string(cond.utf8_str());
    if (!msg.empty())
        text += " " + std::string(msg.utf8_str());
    // Level 2 logs without asking, so a failed assertion opens no question.
    ReportError("Toolkit", text, 2);
}

} // namespace

std::string GetExceptionMessage(const CException& e)
{
    std::string message;
    // Whatever a failed call left in `message` is dropped; the report then has an empty message.
    if (!e.GetErrorMessage(message))
        message.clear();
    return CutMessage(std::move(message));
}

void ReportError(const std::string& context, const std::string& text, int level)
{
    Report(context, text, level, true);
}

void ReportException(const std::string& context, const CException& e, int level)
{
    // The message is built before Report is entered, outside its own try block, so an exception
    // thrown on the way has to be stopped here.
    try {
        Report(context, GetExceptionMessage(e), level, true, FormText::ContextAndText);
    } catch (...) {
    }
}

void ReportStdException(const std::string& context, const std::exception& e, int level)
{
    try {
        ReportError(context, e.what(), level);
    } catch (...) {
    }
}

void ReportErrorCode(const std::string& context, uint32_t code, int level)
{
    try {
        // 0x80080005 has 8 in the tested bits and becomes 5, which is looked up as an errno value.
        // 0x80070005 has 7 there, stays whole and is shown as the negative number -2147024891.
        if (((code >> 16) & 0x1FFF) == 8)
            code &= 0xFFFF;
        int value = static_cast<int>(code);
        Report(context, SystemMessage(value) + "; Code=" + std::to_string(value), level, true, FormText::ContextAndText);
    } catch (...) {
    }
}

void ReportLastError(const std::string& context, int level)
{
    // Read before anything else, as the calls below may change errno.
    int error = errno;
    try {
        Report(context, SystemMessage(error), level, true, FormText::ContextAndText);
    } catch (...) {
    }
}

void ReportWorkerError(const std::string& text, int level)
{
    // The false keeps the calling pool thread from waiting on the user, even at level 3.
    Report("Channel load", text, level, false);
}

void ReportWorkerException(const std::string& context, const CException& e, int level)
{
    try {
        Report(context, GetExceptionMessage(e), level, false);
    } catch (...) {
    }
}

std::string GetLogFilePath()
{
    CQLTApp* app = GetQLTApp();
    // With an empty path WriteLog turns to the standard error and ReadLog fails, so no report is
    // posted either.
    if (!app || app->GetSettings().m_appDataFolder.empty())
        return {};
    return app->GetSettings().m_appDataFolder + "/" + QLT_LOG_FILE_NAME;
}

void WriteLog(const std::string& context, const std::string& text)
{
    try {
        // Whoever writes the line, the addresses in it go without their user names and passwords.
        std::string line = "Version: [" + AppVersion() + "] Time: [" +
                           CTime::GetCurrentTime().Format("%d-%m-%Y %H:%M:%S") + "] Message: [" +
                           StripUserInfoInText(context) + ": " + StripUserInfoInText(text) + "]\r\n";
        std::string path = GetLogFilePath();
        if (path.empty()) {
            std::fputs(line.c_str(), stderr);
            return;
        }
        std::lock_guard lk(g_logLock);
        // Opened anew for each line, so a log deleted in the meantime is created again. O_APPEND
        // puts the data at the file's current end, and mode 0600 leaves a new file to its owner
        // alone.
        int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return; // the line is lost; reporting never fails
        WriteAll(fd, line);
        ::close(fd);
    } catch (...) {
    }
}

void SendBugReport(const std::string& text, const std::atomic<bool>* cancel)
{
    try {
        std::string sysInfo;
        GetSystemInformationText(sysInfo);
        std::string log;
        // The log is copied into memory here and its lock released, so other threads can go on
        // logging during the post.
        if (!ReadLog(log))
            return;
        std::string url = BugReportURL();
        if (url.empty()) {
            WriteLog("SendBugReport", "No service address to send the error report to.");
            return;
        }
        std::string form = BuildBugReportForm(AppVersion(), text, sysInfo, log);
        std::string response;
        // Failure arrives as an exception and ends in one of the handlers below; the service's
        // response is not looked at.
        HTTPPost(url, "application/x-www-form-urlencoded", form, response, nullptr, nullptr, cancel);
    } catch (const CException& e) {
        WriteLog("SendBugReport", StripUserInfoInText("Error report not sent: " + GetExceptionMessage(e)));
    } catch (const std::exception& e) {
        WriteLog("SendBugReport", StripUserInfoInText(std::string("Error report not sent: ") + e.what()));
    } catch (...) {
        WriteLog("SendBugReport", "Error report not sent.");
    }
}

void LogToolkitAssertions() { wxSetAssertHandler(LogAssertion); }
