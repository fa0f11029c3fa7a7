// The search load task and the web search URL.
#include "channels/SearchLoadTask.h"

#include <memory>

#include "channels/Feed.h"
#include "channels/FeedLoadHandler.h"
#include "channels/FeedUpdateInfo.h"
#include "core/ErrorReport.h"
#include "core/HttpHelpers.h"
#include "core/MainWindow.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"

namespace {

constexpr int kSearchLoadMode = 1;

} // namespace

std::string MakeWebSearchURL(const std::string& query)
{
    CQLTApp* app = GetQLTApp();
    if (!app)
        throw CQLTException("The settings are not loaded.");
    const CQLTSettings& settings = app->GetSettings();
    const std::string base = settings.GetString("VideoSearchServiceURL") + "?appid=" + settings.GetString("VideoSearchAppID");
    return base + "&query=" + URLEncode(query) + "&results=" + std::to_string(settings.GetInt("SearchResultCount")) +
           "&adult_ok=" + std::to_string(settings.GetInt("SearchAdultContent"));
}

CSearchLoadTask::CSearchLoadTask(IFeedLoadHandler* handler, CSearchFeed* search, CXMLDoc document,
                                 FeedLoadLimits limits)
    : m_handler(handler), m_search(search), m_document(std::move(document)), m_limits(std::move(limits))
{
    SetAutoDelete(true);
}

void CSearchLoadTask::Run(uintptr_t /*param*/)
{
    if (m_claimed.exchange(true))
        return; // cancelled before it started: its ending event is posted already
    bool handedOn = false;
    std::string error;
    try {
        PostFeedLoadEvent(NOTIFY_FEED_LOAD_STARTED, m_search, m_document, kSearchLoadMode);
        if (!(m_search->Flags & FEED_LOCAL_SEARCH))
            error = CFeedLoadTask::Fetch(*m_search, m_document, m_limits, nullptr);
        if (!error.empty()) {
            // A failed search fetch is reported and ends the load here; the handler is not called.
            const bool xml = error.rfind("XML Error", 0) == 0;
            ReportWorkerError(std::string(xml ? "XML error in feed." : "HTTP error loading feed.") + " " + error, 1);
        } else if (m_handler) {
            handedOn = true;
            m_handler->OnSearchLoaded(std::make_unique<CFeedUpdateInfo>(m_search, m_document, kSearchLoadMode));
        }
    } catch (const CException& e) {
        ReportWorkerException("QLT::LoadSearchWorkItem", e, 1);
    } catch (...) {
        ReportWorkerError("QLT::LoadSearchWorkItem: Exception loading feed.", 1);
    }
    // A load that did not reach the handler still ends for the main window, which counts it as running
    // until one of its ending events arrives; a failed fetch's end carries its error.
    if (!handedOn)
        PostFeedLoadEvent(NOTIFY_FEED_LOAD_CANCELLED, m_search, m_document, kSearchLoadMode, false, std::move(error));
}

void CSearchLoadTask::Cancel()
{
    if (!m_claimed.exchange(true))
        PostFeedLoadEvent(NOTIFY_FEED_LOAD_CANCELLED, m_search, m_document, kSearchLoadMode);
}
