#include "channels/AddChannel.h"

#include "core/HttpHelpers.h"
#include "platform/Exception.h"

CAddChannel::CAddChannel(std::vector<std::string>& results, std::string initialURL)
    : m_results(results), m_url(std::move(initialURL))
{
}

void CAddChannel::SetChecked(size_t row, bool checked)
{
    if (row < m_rows.size())
        m_rows[row].checked = checked;
}

std::string CAddChannel::TypeLabel(const std::string& type)
{
    if (type == "application/rss+xml")
        return "RSS";
    if (type == "application/atom+xml")
        return "Atom";
    return {};
}

CAddChannel::Result CAddChannel::OnOK(const std::string& typedText, IAddChannelHost& host)
{
    std::string url;
    try {
        // Read as every road that adds a channel reads an address (a drop, a hand-over, an import).
        url = NormalizeHTTPURL(typedText);
    } catch (const CException& refusal) {
        // Nothing to fetch: the dialog stays as it was for the user to correct the address.
        host.ReportInvalidURL(refusal);
        return Result::Invalid;
    }
    if (url != m_url && m_discoveryDone) {
        m_rows.clear();
        m_results.clear();
        m_discoveryDone = false;
    }
    m_url = url;

    if (m_discoveryDone) {
        // The same address confirmed again: the checked rows, in row order.
        for (const Row& row : m_rows)
            if (row.checked)
                m_results.push_back(row.feed->URL);
        m_rows.clear();
        return Result::End;
    }

    m_discoveryDone = true;
    if (!host.IsOnline()) {
        m_results.push_back(m_url);
        return Result::End;
    }
    std::vector<std::unique_ptr<CFeedType>> feeds;
    if (host.DiscoverFeeds(m_url, feeds)) {
        m_results.push_back(m_url);
        return Result::End;
    }
    if (!feeds.empty()) {
        host.ShowDiscoveryTip();
        for (auto& feed : feeds)
            m_rows.push_back({std::move(feed), false});
        m_rows.front().checked = true;
        m_listShown = true;
        return Result::ShowList;
    }
    if (host.AskAddAnyway()) {
        m_results.push_back(m_url);
        return Result::End;
    }
    return Result::Stay;
}
