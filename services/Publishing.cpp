/*
 * Sends posts to the publish locations of the online service and to the user's own blog. For the
 * locations, each post runs by itself and its failure is counted and passed on, so one bad
 * location does not stop the others. For the blog, the settings are read into an account, the
 * interface is discovered from its page, and the post goes to the link found there; failures of
 * those two calls come back as a sentence, not as an exception.
 */
#include "services/Publishing.h"

#include "core/ErrorReport.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/XMLDoc.h"
#include "platform/HttpClient.h"
#include "services/XMLRPC.h"

namespace {

const char* const PUBLISH_ERROR_CONTEXT = "Error publishing content.";

CQLTApp& App()
{
    CQLTApp* app = GetQLTApp();
    // With the default poster this exception is caught in PublishToLocations, where it counts as a
    // failure of that location.
    if (!app)
        throw CException("The program is not running.");
    return *app;
}

// The exception's own sentence.
std::string Reason(std::exception_ptr error)
{
    // An exception_ptr cannot be looked into, so it is thrown again to choose a handler by type.
    // It must not be null.
    try {
        std::rethrow_exception(error);
    } catch (const CException& e) {
        std::string text;
        e.GetErrorMessage(text);
        return text.empty() ? std::string("Unknown error.") : text;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error.";
    }
}

} // namespace

void PostToServiceLocation(const CPublishLocation& location, const std::string& title, const std::string& body)
{
    CQLTApp& app = App();
    CQLTWebService::NewPost(location.GetPublishID(), app.GetUserID(), app.GetPassword(), title, body, true);
}

SPublishResult PublishToLocations(const std::vector<CPublishLocation>& locations, const std::string& title,
                                  const std::string& body, const PublishPoster& post, const PublishFailure& failed)
{
    SPublishResult result;
    for (const CPublishLocation& location : locations) {
        // The try stands inside the loop so that the next location still gets its turn: of three
        // locations with the second failing, two confirmations and errors 1 come back.
        try {
            post(location, title, body);
            result.confirmations.push_back("Published to location [" + location.GetDescription() + "]");
        } catch (...) {
            ++result.errors;
            // The failure is counted even without a callback. The callback must not throw: its
            // exception would leave this function and end the loop.
            if (failed)
                failed(location, std::current_exception());
        }
    }
    return result;
}

void ReportPublishFailure(const CPublishLocation&, std::exception_ptr error)
{
    // Thrown again inside the guarded call, so that the failure is reported there as if the post
    // had run in it.
    RunGuarded(PUBLISH_ERROR_CONTEXT, 3, PUBLISH_ERROR_CONTEXT, [&] { std::rethrow_exception(error); });
}

std::string JoinLocationDescriptions(const std::vector<CPublishLocation>& locations)
{
    std::string text;
    for (const CPublishLocation& location : locations) {
        // Tests the text so far, not the position: descriptions "", "B" give "B", while "A", "",
        // "B" give "A; ; B".
        if (!text.empty())
            text += "; ";
        text += location.GetDescription();
    }
    return text;
}

SBlogAccount ReadBlogAccount()
{
    SBlogAccount account;
    // Without an application the fields stay empty, which PostToBlog answers with "No blog is set
    // up to post to."
    if (CQLTApp* app = GetQLTApp()) {
        CQLTSettings& settings = app->GetSettings();
        account.blogURL = settings.GetString("BlogURL", "");
        account.user = settings.GetString("BlogUsername", "");
        account.password = settings.GetString("BlogPassword", "");
    }
    return account;
}

SBlogPostResult PostToBlog(const SBlogAccount& account, const std::string& title, const std::string& content,
                           ILoginPrompt* prompt)
{
    if (content.empty())
        return {false, "Unable to create a blog post without content."};
    if (account.blogURL.empty())
        return {false, "No blog is set up to post to."};
    const std::string shown = StripUrlUserInfo(account.blogURL);
    std::string apiLink, blogID;
    try {
        CQLTWebService::DiscoverBlogAPI(account.blogURL, apiLink, blogID, prompt);
    } catch (...) {
        // A link set before the exception must not count as found.
        apiLink.clear();
    }
    // An empty link is the only sign of a failed discovery; a log-in prompt that the user
    // cancelled ends here too.
    if (apiLink.empty())
        return {false, "Unable to find the blog interface of [" + shown + "]."};
    try {
        CXMLRPCDoc request("metaWeblog.newPost");
        // The parameters go by position, so the order of these calls must stay: blog id, user,
        // password, struct, publish flag.
        request.AddString(blogID);
        request.AddString(account.user);
        request.AddString(account.password);
        CXMLNode post = request.AddStruct();
        request.AddStringMember(post, "title", title);
        request.AddStringMember(post, "description", content);
        request.AddBoolean(true);
        CXMLDoc response;
        // The response is not read: the post counts as sent when this call does not throw.
        XMLRPCCall(apiLink, request, response);
    } catch (...) {
        std::string reason = Reason(std::current_exception());
        // The password is the caller's secret: never in a sentence shown or logged.
        if (!account.password.empty())
            for (size_t at = reason.find(account.password); at != std::string::npos;
                 at = reason.find(account.password, at))
                reason.replace(at, account.password.size(), "***");
        return {false, "Unable to post to the blog [" + shown + "]: " + reason};
    }
    return {true, "Posted to the blog [" + shown + "]."};
}
