/*
 * Runs a header request on a worker thread and leaves the outcome in a shared state, which the
 * accessors read only once the done flag is set.
 */
#include "ui/tree/DroppedURL.h"

#include "core/HttpHelpers.h"
#include "platform/Exception.h"
#include "platform/HttpClient.h"

std::string SubscribeOfferSubject(const std::string& url) { return StripUrlUserInfo(url); }

CHeaderProbe::CHeaderProbe(std::string url) : m_url(std::move(url)), m_state(std::make_shared<State>())
{
    m_thread = std::thread([url = m_url, state = m_state] {
        try {
            HTTPQueryInfo(url, state->headers, HTTP_QUERY_RAW_HEADERS_CRLF, nullptr, nullptr, &state->cancel);
        } catch (const CException& e) {
            state->failed = true;
            e.GetErrorMessage(state->error);
        } catch (const std::exception& e) {
            state->failed = true;
            state->error = e.what();
        } catch (...) {
            // No message is available here, so Failed() can be true while Error() is empty.
            state->failed = true;
        }
        // Stored last, because this atomic store publishes the plain fields written above to the
        // polling thread.
        state->done = true;
    });
}

CHeaderProbe::~CHeaderProbe()
{
    // Must precede the join, which would otherwise wait out the whole request.
    m_state->cancel = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool CHeaderProbe::IsXML() const { return Done() && !m_state->failed && IsXMLContentType(m_state->headers); }

bool CHeaderProbe::Failed() const { return Done() && m_state->failed; }

std::string CHeaderProbe::Error() const { return Done() ? m_state->error : std::string(); }
