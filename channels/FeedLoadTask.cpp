// The channel load task: the fetch, the redirect, the status texts and the hand-over.
#include "channels/FeedLoadTask.h"

#include <chrono>
#include <memory>

#include "channels/Feed.h"
#include "channels/FeedLoadHandler.h"
#include "channels/FeedUpdateInfo.h"
#include "core/MainWindow.h"
#include "core/QLTException.h"
#include "services/HttpHelpers.h"

namespace {

bool IsHttpScheme(const UrlParts& parts) { return parts.scheme == "http" || parts.scheme == "https"; }

} // namespace

void PostFeedLoadEvent(unsigned code, CFeed* feed, const CXMLDoc& document, int loadMode, bool updateFollows)
{
    auto info = std::make_unique<CFeedUpdateInfo>(feed, document, loadMode);
    info->UpdateFollows = updateFollows;
    if (PostToMainWindow(WM_QLT_TASK_EVENT, code, reinterpret_cast<LPARAM>(info.get())))
        info.release(); // the main window deletes it
}

CFeedLoadTask::CFeedLoadTask(IFeedLoadHandler* handler, CFeed* feed, CXMLDoc document, int loadMode,
                             FeedLoadLimits limits, std::recursive_mutex* feedLock)
    : m_handler(handler), m_feed(feed), m_document(std::move(document)), m_loadMode(loadMode),
      m_limits(std::move(limits)), m_feedLock(feedLock)
{
    SetAutoDelete(true);
}

std::string CFeedLoadTask::Fetch(const CFeed& feed, CXMLDoc& document, const FeedLoadLimits& limits,
                                 const std::atomic<bool>* cancel)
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
        request.maxRedirects = 0; // the one redirect is followed here
        request.connectTimeoutMs = limits.connectTimeoutMs;
        request.lowSpeedBytes = limits.lowSpeedBytes;
        request.lowSpeedSeconds = limits.lowSpeedSeconds;
        request.timeoutMs = limits.timeoutMs;
        request.maxBodySize = limits.maxBodySize;
        request.caFile = limits.caFile;
        request.cancel = cancel;

        request.started = std::chrono::steady_clock::now(); // one deadline for the redirect too
        HttpResponse response = HttpPerform(request);
        const long status = response.status;
        if (status == 401)
            return "Access denied for URL [" + shown + "]: Code=401.";
        if (IsFollowedRedirect(status)) {
            // The answer's own Location header, whatever its letter case; never Content-Location.
            const std::string location = GetHeaderValue(response.headers, "Location:");
            if (location.empty())
                return "Unable to find redirect location for URL [" + shown + "].";
            const std::string target = ResolveUrl(feed.FeedURL, location);
            UrlParts targetParts;
            if (target.empty() || !ParseUrl(target, targetParts) || targetParts.host.empty() ||
                !IsHttpScheme(targetParts))
                return "Unable to parse URL [" + shown + "].";
            // The channel's log-in goes only to the server its own URL names.
            if (!IsSameOrigin(feed.FeedURL, target)) {
                request.user.clear();
                request.password.clear();
            }
            request.url = target;
            response = HttpPerform(request);
            if (IsFollowedRedirect(response.status))
                return "Redirects did not end for URL [" + shown + "].";
            if (response.status != 200)
                return "HTTP request failed for URL [" + shown + "].";
        } else if (status != 200) {
            return "Error downloading URL [" + shown + "]: Code=" + std::to_string(status) + ".";
        }

        if (response.body.empty())
            return "No document received from URL [" + shown + "].";
        document.LoadBytes(response.body, CharsetOf(response.headers));
        return {};
    } catch (const CInternetException& e) {
        if (e.m_dwError == HTTP_ERROR_CANCELLED)
            return "Loading of URL [" + shown + "] was cancelled.";
        return "Error downloading URL [" + shown + "]: " + e.GetMessage() + ".";
    } catch (const CXMLDocException& e) {
        return "XML Error in URL [" + shown + "]: " + e.GetMessage();
    } catch (const CException& e) {
        return "Error loading URL [" + shown + "]: " + e.GetMessage();
    } catch (const std::exception& e) {
        return "Error loading URL [" + shown + "]: " + e.what();
    }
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
        PostFeedLoadEvent(NOTIFY_FEED_LOAD_STARTED, m_feed, m_document, m_loadMode);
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
    std::string error = Fetch(address, m_document, m_limits, &m_cancel);
    auto info = std::make_unique<CFeedUpdateInfo>(m_feed, m_document, std::move(error), m_loadMode);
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
    PostFeedLoadEvent(NOTIFY_FEED_LOAD_CANCELLED, m_feed, m_document, m_loadMode, m_started);
}
