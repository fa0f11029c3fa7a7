// Error reporting: every failure ends in one of these functions. A report at level 2 or more appends
// one line to "Quillet.log" in the application-data folder; at level 3 or more the user is then asked,
// on the user-interface thread (WM_QLT_ASK_ERROR_REPORT to the main window), whether to send an error
// report to the online service. None of them throws.
//
// Levels: 1 or less nothing; 2 a log line; 3 (and 4, the main window's creation errors) a log line and
// the question. Without a main window, or once the program is ending, the question is not asked, so
// level 3 only logs.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <string>

#include "platform/Exception.h"

// Name of the log file in the application-data folder.
inline constexpr const char* QLT_LOG_FILE_NAME = "Quillet.log";
// Longest exception or system message a report keeps (longer ones are cut).
inline constexpr size_t QLT_MAX_ERROR_MESSAGE = 4095;

// The central report: log line "<context>: <text>", then the question. The context is put in front
// of the text here, once: a text never repeats it.
void ReportError(const std::string& context, const std::string& text, int level);
// The exception's message as the text ("<context>: <message>"); the error report's form carries the
// context and the message.
void ReportException(const std::string& context, const CException& e, int level);
// The exception's own description through ReportError.
void ReportStdException(const std::string& context, const std::exception& e, int level);
// "<system message>; Code=<code>" as the text, as ReportException does. A code whose facility field
// (bits 16-28) is 8 is cut to its low 16 bits first. The system message is that of the errno value.
void ReportErrorCode(const std::string& context, uint32_t code, int level);
// The system message of the calling thread's errno as the text, as ReportException does.
void ReportLastError(const std::string& context, int level);

// The reporters of the channel-load callbacks on pool threads: they log (level 2 and more) but never
// ask the user anything.
void ReportWorkerError(const std::string& text, int level);
void ReportWorkerException(const std::string& context, const CException& e, int level);

// The exception's message, cut to QLT_MAX_ERROR_MESSAGE bytes.
std::string GetExceptionMessage(const CException& e);

// Appends one line "Version: [v] Time: [dd-mm-YYYY HH:MM:SS] Message: [context: text]\r\n" to the log
// (created with mode 0600), every URL in it without its user name and password (StripUserInfoInText). Lines of concurrent reports never mix and none is dropped. Without an
// application-data folder (before the settings are loaded) the line goes to the standard error only.
void WriteLog(const std::string& context, const std::string& text);
// The log file's path; empty while the application-data folder is not known.
std::string GetLogFilePath();

// Posts the error-report form (the text, the system information and the whole log) to
// "/bugreport.php" on the host of the service's API URL, on the calling thread (a report the user
// agreed to send is posted on a background worker). Sends nothing when the log cannot be read; a
// failed post only adds a log line. Setting `cancel` stops the post.
void SendBugReport(const std::string& text, const std::atomic<bool>* cancel = nullptr);

// Sends the toolkit's failed assertions to the log, one line for each place in the toolkit's code
// however often it fails there, in place of the toolkit's modal box (or of nothing, as a release
// build has it). Callable from any thread.
void LogToolkitAssertions();

// A guarded operation: runs `work` and reports what escapes it, in this order: a CException through
// ReportException, any other std::exception (the database library's among them) through
// ReportStdException, a thrown 32-bit error code through ReportErrorCode, anything else through
// ReportError with `otherText`; all with `context` and `level`. True when the work ended normally.
template <class F>
bool RunGuarded(const std::string& context, int level, const std::string& otherText, F&& work) noexcept
{
    try {
        work();
        return true;
    } catch (const CException& e) {
        ReportException(context, e, level);
    } catch (const std::exception& e) {
        ReportStdException(context, e, level);
    } catch (uint32_t code) {
        ReportErrorCode(context, code, level);
    } catch (int32_t code) {
        ReportErrorCode(context, static_cast<uint32_t>(code), level);
    } catch (...) {
        ReportError(context, otherText, level);
    }
    return false;
}
