// What the publishing window and the blog-this dialog do, without windows: a post to each chosen
// publish location of the online service, and a post to the user's own blog through the interface
// its page announces.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "services/QLTWebService.h"

class ILoginPrompt;

// Sends one post to one location; throws what the service client throws.
using PublishPoster = std::function<void(const CPublishLocation& location, const std::string& title,
                                         const std::string& body)>;
// Told of a location whose post failed, inside nothing: `error` is the exception.
using PublishFailure = std::function<void(const CPublishLocation& location, std::exception_ptr error)>;

struct SPublishResult {
    std::vector<std::string> confirmations; // "Published to location [<description>]", one per success
    int errors = 0;
};

// The service's post (CQLTWebService::NewPost) with the stored user id and password hash, published.
void PostToServiceLocation(const CPublishLocation& location, const std::string& title, const std::string& body);

// Posts the title and HTML body to every location in order. A failed location is told to `failed`
// and the next one follows.
SPublishResult PublishToLocations(const std::vector<CPublishLocation>& locations, const std::string& title,
                                  const std::string& body, const PublishPoster& post = PostToServiceLocation,
                                  const PublishFailure& failed = {});

// The publishing window's report of a failed location: "Error publishing content." at level 3.
void ReportPublishFailure(const CPublishLocation& location, std::exception_ptr error);

// The descriptions of the locations joined by "; ", for the window's recipients line.
std::string JoinLocationDescriptions(const std::vector<CPublishLocation>& locations);

// ---- Blog This! ----------------------------------------------------------------------------------

// The outcome of "Blog It!": whether the post went out, and the sentence that tells the user.
struct SBlogPostResult {
    bool posted = false;
    std::string message;
};

// The blog settings of "Blog It!" (BlogURL, BlogUsername; BlogPassword from the credential store).
struct SBlogAccount {
    std::string blogURL;
    std::string user;
    std::string password;
};
SBlogAccount ReadBlogAccount();

// Posts the title and content to the blog: its interface is discovered on its page (Really Simple
// Discovery, the "blogger" entry: API link and blog id), then the post goes there as a MetaWeblog
// newPost (blog id, user, password, {title, description}, published). Every outcome has a message:
//   - empty content: "Unable to create a blog post without content.";
//   - no blog address: "No blog is set up to post to.";
//   - no interface found: "Unable to find the blog interface of [<url>].";
//   - a failure of the post: "Unable to post to the blog [<url>]: <reason>";
//   - success: "Posted to the blog [<url>]."
// The password never appears in a message.
SBlogPostResult PostToBlog(const SBlogAccount& account, const std::string& title, const std::string& content,
                           ILoginPrompt* prompt);
