// The channel load task: the fetch, the status texts and the hand-over.
#include "channels/FeedLoadTask.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>

#include "channels/Feed.h"
#include "channels/FeedLoadHandler.h"
#include "channels/FeedManager.h"
#include "channels/FeedUpdateInfo.h"
#include "core/ByteBudget.h"
#include "core/HttpHelpers.h"
#include "core/MainWindow.h"
#include "core/StageTimes.h"
#include "core/QLTException.h"
#include "platform/AsciiText.h"

namespace {

bool IsHttpScheme(const UrlParts& parts) { return parts.scheme == "http" || parts.scheme == "https"; }

[[noreturn]] void ThrowTooLarge(size_t limit)
{
    throw CInternetException(HTTP_ERROR_TOO_LARGE, "The answer is larger than the limit of " + std::to_string(limit) + " bytes");
}

// The body of a channel's answer, held in memory within the budget as it arrives. A piece that does
// not fit sends the body to a temporary file instead, where it waits for room once complete.
class CChannelBody {
public:
    CChannelBody(std::shared_ptr<CByteBudget> budget, size_t limit) : m_budget(std::move(budget)), m_limit(limit) {}
    ~CChannelBody()
    {
        if (m_budget && m_taken)
            m_budget->Give(m_taken);
        if (m_file >= 0)
            ::close(m_file);
    }
    CChannelBody(const CChannelBody&) = delete;
    CChannelBody& operator=(const CChannelBody&) = delete;

    // The answer's head: only the body of a 200 is read, and one announced larger than the limit fails
    // before it is read.
    bool Start(long status, const std::string& headers)
    {
        if (status != 200)
            return false;
        const std::string length = GetHeaderValue(headers, "Content-Length:");
        if (!length.empty()) {
            const unsigned long long announced = std::strtoull(length.c_str(), nullptr, 10);
            if (announced > m_limit)
                ThrowTooLarge(m_limit);
            m_memory.reserve(static_cast<size_t>(announced));
        }
        return true;
    }

    void Append(const char* data, size_t size)
    {
        if (size > m_limit - std::min(m_size, m_limit))
            ThrowTooLarge(m_limit);
        m_size += size;
        if (m_file < 0) {
            if (!m_budget || m_budget->TryTake(size)) {
                m_taken += m_budget ? size : 0;
                m_memory.append(data, size);
                return;
            }
            Spill();
        }
        Write(data, size);
    }

    size_t Size() const { return m_size; }

    // After the transfer: the body, and the budget's claim on it (null without a budget). Waits for
    // room when the body went to the file; false when `cancel` turned true meanwhile.
    bool Finish(std::string& bytes, std::shared_ptr<void>& hold, const std::atomic<bool>* cancel)
    {
        if (m_file < 0) {
            bytes = std::move(m_memory);
            hold = CByteBudget::HoldTaken(m_budget, std::exchange(m_taken, 0));
            return true;
        }
        if (m_budget) {
            hold = CByteBudget::Hold(m_budget, m_size, cancel);
            if (!hold)
                return false;
        }
        bytes.resize(m_size);
        for (size_t done = 0; done < m_size;) {
            const ssize_t n = ::pread(m_file, bytes.data() + done, m_size - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                throw CInternetException(HTTP_ERROR_WRITE, "Unable to read the answer back from its temporary file: " +
                                                               std::string(n < 0 ? std::strerror(errno) : "it is shorter") + ".");
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    // Moves what is in memory to a new temporary file (nameless: it goes with its descriptor) and gives
    // its bytes back.
    void Spill()
    {
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::temp_directory_path(ec);
        const std::string dir = ec ? std::string("/tmp") : folder.string();
        m_file = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_file < 0) {
            std::string name = dir + "/quillet-channel-XXXXXX";
            m_file = ::mkostemp(name.data(), O_CLOEXEC);
            if (m_file >= 0)
                ::unlink(name.c_str());
        }
        if (m_file < 0)
            throw CInternetException(HTTP_ERROR_WRITE, "Unable to keep the answer in a temporary file: " +
                                                           std::string(std::strerror(errno)) + ".");
        Write(m_memory.data(), m_memory.size());
        std::string().swap(m_memory);
        if (m_budget)
            m_budget->Give(std::exchange(m_taken, 0));
    }

    void Write(const char* data, size_t size)
    {
        while (size > 0) {
            const ssize_t n = ::write(m_file, data, size);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw CInternetException(HTTP_ERROR_WRITE, "Unable to keep the answer in a temporary file: " +
                                                               std::string(std::strerror(errno)) + ".");
            data += n;
            size -= static_cast<size_t>(n);
        }
    }

    std::shared_ptr<CByteBudget> m_budget;
    size_t m_limit;
    size_t m_size = 0;  // bytes received
    size_t m_taken = 0; // of the budget, for the bytes in memory
    std::string m_memory;
    int m_file = -1;
};

// The fetch; with `body`, a channel load's, and with `validators` a conditional one (see
// CFeedLoadTask::FetchChannel).
std::string FetchInto(const CFeed& feed, CXMLDoc& document, const FeedLoadLimits& limits,
                      const std::atomic<bool>* cancel, CChannelBody* body, FeedValidators* validators = nullptr,
                      bool* notModified = nullptr)
{
    // Messages name the channel's URL without a user name and password it may carry.
    const std::string shown = StripUrlUserInfo(feed.FeedURL);
    try {
        UrlParts parts;
        if (!ParseUrl(feed.FeedURL, parts) || parts.host.empty())
            return "Invalid URL [" + shown + "].";
        if (!IsHttpScheme(parts))
            return "Unsupported service type for URL [" + shown + "].";

        HttpRequest request;
        ApplyHttpSessionSettings(request);
        request.url = feed.FeedURL;
        request.user = feed.FeedUserID;
        request.password = feed.FeedPassword;
        request.connectTimeoutMs = limits.connectTimeoutMs;
        request.lowSpeedBytes = limits.lowSpeedBytes;
        request.lowSpeedSeconds = limits.lowSpeedSeconds;
        request.timeoutMs = limits.timeoutMs;
        request.maxBodySize = limits.maxBodySize;
        request.caFile = limits.caFile;
        request.cancel = cancel;
        if (validators) {
            request.ifNoneMatch = validators->ETag;
            request.ifModifiedSince = validators->LastModified;
        }
        const bool conditional = validators && !validators->Empty();
        if (body) {
            request.bodyStart = [body](long status, const std::string& headers) { return body->Start(status, headers); };
            request.sink = [body](const char* data, size_t size) {
                body->Append(data, size);
                return true;
            };
        }

        const HttpResponse response = HttpPerform(request);
        const long status = response.status;
        // A redirect that reaches us had no Location to follow.
        if (IsFollowedRedirect(status))
            return "Unable to find redirect location for URL [" + shown + "].";
        if (status == 304 && conditional) {
            *notModified = true;
            return {};
        }
        // After redirects the address that refused is named, not the channel's.
        if (status != 200 && response.redirects > 0)
            return HttpRequestFailedText(response);
        if (status == 401)
            return "Access denied for URL [" + shown + "]: Code=401.";
        if (status != 200)
            return "Error downloading URL [" + shown + "]: Code=" + std::to_string(status) + ".";

        if (validators) {
            validators->ETag = GetHeaderValue(response.headers, "ETag:");
            validators->LastModified = GetHeaderValue(response.headers, "Last-Modified:");
        }
        if (!body) {
            if (response.body.empty())
                return "No document received from URL [" + shown + "].";
            document.LoadBytes(response.body, CharsetOf(response.headers));
            return {};
        }
        if (body->Size() == 0)
            return "No document received from URL [" + shown + "].";
        std::string bytes;
        std::shared_ptr<void> hold;
        if (!body->Finish(bytes, hold, cancel))
            return "Loading of URL [" + shown + "] was cancelled.";
        LoadFeedDocument(document, std::move(bytes), CharsetOf(response.headers), std::move(hold));
        return {};
    } catch (const CInternetException& e) {
        if (e.m_dwError == HTTP_ERROR_CANCELLED)
            return "Loading of URL [" + shown + "] was cancelled.";
        return EndSentence("Error downloading URL [" + shown + "]: " + e.GetMessage());
    } catch (const CXMLDocException& e) {
        return "XML Error in URL [" + shown + "]: " + e.GetMessage();
    } catch (const CException& e) {
        return "Error loading URL [" + shown + "]: " + e.GetMessage();
    } catch (const std::exception& e) {
        return "Error loading URL [" + shown + "]: " + e.what();
    }
}

} // namespace

void PostFeedLoadEvent(unsigned code, CFeed* feed, const CXMLDoc& document, int loadMode, bool updateFollows,
                       std::string errorText)
{
    auto info = std::make_unique<CFeedUpdateInfo>(feed, document, std::move(errorText), loadMode);
    info->UpdateFollows = updateFollows;
    if (PostToMainWindow(WM_QLT_TASK_EVENT, code, reinterpret_cast<LPARAM>(info.get())))
        info.release(); // the main window deletes it
}

CFeedLoadTask::CFeedLoadTask(IFeedLoadHandler* handler, CFeed* feed, CXMLDoc document, int loadMode,
                             FeedLoadLimits limits, std::recursive_mutex* feedLock, std::shared_ptr<CByteBudget> budget,
                             std::unique_ptr<CPendingFeedLoads::Ticket> ticket)
    : m_handler(handler), m_feed(feed), m_document(std::move(document)), m_loadMode(loadMode),
      m_limits(std::move(limits)), m_feedLock(feedLock), m_budget(std::move(budget)), m_ticket(std::move(ticket))
{
    SetAutoDelete(true);
}

std::string CFeedLoadTask::Fetch(const CFeed& feed, CXMLDoc& document, const FeedLoadLimits& limits,
                                 const std::atomic<bool>* cancel)
{
    return FetchInto(feed, document, limits, cancel, nullptr);
}

std::string CFeedLoadTask::FetchChannel(const CFeed& feed, CXMLDoc& document, const FeedLoadLimits& limits,
                                        const std::atomic<bool>* cancel, const std::shared_ptr<CByteBudget>& budget)
{
    CChannelBody body(budget, limits.maxBodySize);
    return FetchInto(feed, document, limits, cancel, &body);
}

std::string CFeedLoadTask::FetchChannel(const CFeed& feed, CXMLDoc& document, const FeedLoadLimits& limits,
                                        const std::atomic<bool>* cancel, const std::shared_ptr<CByteBudget>& budget,
                                        FeedValidators& validators, bool& notModified)
{
    notModified = false;
    CChannelBody body(budget, limits.maxBodySize);
    return FetchInto(feed, document, limits, cancel, &body, &validators, &notModified);
}

void CFeedLoadTask::Run(uintptr_t /*param*/)
{
    {
        // Started or cancelled, never both unknown to each other: a load cancelled before this point
        // only posts its cancellation.
        std::lock_guard lock(m_eventLock);
        if (m_cancel)
            return;
        m_started = true;
        PostFeedLoadEvent(NOTIFY_FEED_LOAD_STARTED, m_feed, m_document, LoadMode());
    }
    // The address and log-in as they are now: a store or the properties dialog may change the
    // channel's fields while the fetch runs.
    CFeed address;
    {
        std::unique_lock<std::recursive_mutex> lock;
        if (m_feedLock)
            lock = std::unique_lock(*m_feedLock);
        address.FeedURL = m_feed->FeedURL;
        address.FeedUserID = m_feed->FeedUserID;
        address.FeedPassword = m_feed->FeedPassword;
    }
    FeedValidators validators;
    if (m_handler) {
        try {
            CStageTimes::Scope timed("validators read");
            validators = m_handler->GetStoredValidators(address.FeedURL);
        } catch (...) {
            // Fetched whole.
        }
    }
    const FeedValidators sent = validators;
    bool notModified = false;
    std::optional<CStageTimes::Scope> timed(std::in_place, "fetch");
    std::string error = FetchChannel(address, m_document, m_limits, &m_cancel, m_budget, validators, notModified);
    // The mode of the hand-over: what the requests that joined this load asked for until now.
    const int loadMode = m_ticket ? m_ticket->TakeMode() : m_loadMode;
    auto info = std::make_unique<CFeedUpdateInfo>(m_feed, m_document, std::move(error), loadMode);
    info->NotModified = notModified;
    info->Validators = std::move(validators);
    info->SentValidators = sent;
    info->PendingLoad = m_ticket;
    timed.reset();
    if (m_handler) {
        try {
            m_handler->OnFeedLoaded(std::move(info));
        } catch (...) {
            // The handler reports its own failures; nothing more to do here.
        }
    }
}

void CFeedLoadTask::Cancel()
{
    std::lock_guard lock(m_eventLock);
    m_cancel = true;
    // A request for the channel from now on queues a load of its own.
    if (m_ticket)
        m_ticket->Leave();
    PostFeedLoadEvent(NOTIFY_FEED_LOAD_CANCELLED, m_feed, m_document, LoadMode(), m_started);
}
