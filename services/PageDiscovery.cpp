#include "services/PageDiscovery.h"

#include <mutex>

#include "core/HTMLDoc.h"
#include "core/HttpHelpers.h"
#include "core/MessageBox.h"
#include "core/ResourceStrings.h"
#include "core/XMLDoc.h"
#include "platform/AsciiText.h"
#include "platform/HttpClient.h"
#include "services/QLTWebService.h"

namespace {

std::mutex g_promptLock;
std::shared_ptr<ILoginPrompt> g_prompt;

// The server of an address as the log-in prompt names it: its host, and its port when the address
// gives one.
std::string HostOf(const std::string& url)
{
    UrlParts parts;
    if (!ParseUrl(url, parts))
        return {};
    return parts.port > 0 ? parts.host + ":" + std::to_string(parts.port) : parts.host;
}

} // namespace

void SetLoginPrompt(std::shared_ptr<ILoginPrompt> prompt)
{
    std::lock_guard lk(g_promptLock);
    g_prompt = std::move(prompt);
}

std::shared_ptr<ILoginPrompt> GetLoginPrompt()
{
    std::lock_guard lk(g_promptLock);
    return g_prompt;
}

std::string DiscoveryFailureText(uint32_t code, const std::string& message)
{
    if (code >= 400 && code <= 505) {
        std::string text = LoadResourceString(IDS_HTTP_STATUS_BASE + code);
        if (!text.empty())
            return text;
    }
    return message;
}

bool FetchDiscoveryPage(const std::string& url, ILoginPrompt* prompt, std::string& headers, std::string& body,
                        std::string& pageURL)
{
    std::string user, password;
    bool withLogin = false;
    std::string address = url; // the page's address; once a server asks for a log-in, that server's
    for (int fetches = 1;; ++fetches) {
        body.clear();
        headers.clear();
        try {
            HTTPGet(address, headers, [&body](const char* data, size_t size) {
                if (body.size() + size > DISCOVERY_PAGE_LIMIT)
                    return false;
                body.append(data, size);
                return true;
            }, withLogin ? user.c_str() : nullptr, withLogin ? password.c_str() : nullptr, nullptr, &pageURL);
            break;
        } catch (const CHTTPException& e) {
            if (IsCancelledRequest(e))
                return false; // the user cancelled the wait: nothing to say
            if (e.m_dwError == 401) {
                if (fetches < 3) {
                    // The log-in is for the address that asked for it, where the redirects led (on
                    // another origin than the page's own, which never asked): that one is fetched
                    // with it, and the log-in goes to its origin only.
                    address = pageURL;
                    if (!prompt || !prompt->AskLogin(HostOf(address), user, password))
                        return false;
                    withLogin = true;
                    continue;
                }
                ShowMessageBox(LoadResourceString(IDS_INVALID_LOGIN), MB_OK | MB_ICONERROR);
                return false;
            }
            std::string message;
            e.GetErrorMessage(message);
            ShowMessageBox(DiscoveryFailureText(e.m_dwError, message), MB_OK | MB_ICONERROR);
            return false;
        }
    }
    return !body.empty();
}

void CQLTWebService::DiscoverBlogAPI(const std::string& blogURL, std::string& apiLink, std::string& blogID,
                                     ILoginPrompt* prompt)
{
    std::string headers, body, pageURL;
    if (!FetchDiscoveryPage(blogURL, prompt, headers, body, pageURL))
        return;
    if (IsXMLContentType(headers))
        return;
    try {
        CHTMLDoc page;
        page.Write(body);
        std::string rsdHref;
        bool found = false;
        for (const CHTMLLink& link : page.GetLinks()) {
            if (ToLowerASCII(link.type) == "application/rsd+xml") {
                rsdHref = link.href;
                found = true;
                break;
            }
        }
        if (!found)
            return;
        const std::string rsdURL = ResolveUrl(page.GetBaseURL(pageURL), rsdHref);
        if (rsdURL.empty())
            return;
        CXMLDoc rsd(rsdURL);
        rsd.Load();
        for (CXMLNode api : rsd.SelectNodes("/rsd/service/apis/api")) {
            bool blogger = false;
            for (const CXMLAttribute& attribute : api.GetAttributes())
                if (ToLowerASCII(attribute.name) == "name" && ToLowerASCII(attribute.value) == "blogger")
                    blogger = true;
            if (!blogger)
                continue;
            for (const CXMLAttribute& attribute : api.GetAttributes()) {
                const std::string name = ToLowerASCII(attribute.name);
                if (name == "apilink")
                    apiLink = attribute.value;
                else if (name == "blogid")
                    blogID = attribute.value;
            }
        }
    } catch (const std::exception&) {
        // The page or its discovery document could not be read: no interface found.
    }
}
