/*
 * Turns each service operation into one XML-RPC request and one blocking post. Operations that
 * take raw pointers check them before building the request; the parameters are then appended in a
 * fixed order, which is part of the protocol because XML-RPC parameters carry no names. Call takes
 * the endpoint from the application's settings, and both the service's faults and transport errors
 * leave it as exceptions, so code after a Call runs only on success. The two address builders at
 * the end read the same settings but send nothing.
 */
#include "services/QLTWebService.h"

#include "core/HttpHelpers.h"
#include "core/QLTApp.h"
#include "core/QLTException.h"
#include "core/QLTSettings.h"
#include "platform/Time.h"
#include "services/XMLRPC.h"

namespace {

// A fault from the service may carry -1 as well, so the code alone does not prove that nothing was
// sent.
constexpr int32_t kRefused = -1;

CQLTApp& App()
{
    CQLTApp* app = GetQLTApp();
    if (!app)
        throw CQLTException("The settings are not loaded.");
    return *app;
}

// Refuses an argument before anything is sent.
void Require(bool ok, const char* text)
{
    if (!ok)
        throw CXMLRPCException(text, kRefused);
}

// Sends the request to the service's endpoint; the answer goes into `response`.
void Call(const CXMLRPCDoc& request, CXMLDoc& response)
{
    XMLRPCCall(App().GetSettings().GetXmlRpcURL(), request, response);
}

// For operations that need nothing from the answer. It is still parsed, because a fault is only
// found there.
void Call(const CXMLRPCDoc& request)
{
    CXMLDoc response;
    Call(request, response);
}

void RequireRegisteredUser(const std::string& storedUserId)
{
    Require(!storedUserId.empty(), "Cannot add tags as an unregistered user.");
}

} // namespace

bool CQLTWebService::LoginUser(const char* userId, const char* passwordHash)
{
    // The null checks have to precede the AddString calls: those take a std::string, which must
    // not be built from a null pointer.
    Require(userId, "Invalid userId.");
    Require(passwordHash, "Invalid password.");
    CXMLRPCDoc request("quillet.login_user");
    request.AddString(userId);
    request.AddString(passwordHash);
    Call(request);
    return true;
}

bool CQLTWebService::GetSyncData(const char* userId, const char* passwordHash, const char* key, CXMLDoc& target)
{
    Require(userId, "Invalid userId.");
    Require(passwordHash, "Invalid password.");
    Require(key, "Invalid key.");
    CXMLRPCDoc request("quillet.get_sync_data");
    request.AddString(userId);
    request.AddString(passwordHash);
    request.AddString(key);
    CXMLDoc response;
    Call(request, response);
    // The data is located; what it is used for is not decided yet, so `target` stays as it was.
    response.SelectSingleNode("/methodResponse/params/param/value/struct/member[name='data']/value/string");
    return true;
}

bool CQLTWebService::RemoveTagFromAllItems(const char* tag)
{
    CQLTApp& app = App();
    // One copy serves both the check and the request, so the id that passed is the id that is
    // sent.
    const std::string userId = app.GetUserID();
    RequireRegisteredUser(userId);
    Require(tag, "Invalid tag.");
    CXMLRPCDoc request("quillet.remove_tag_from_all_items");
    request.AddString(userId);
    request.AddString(app.GetPassword());
    request.AddString(tag);
    Call(request);
    return true;
}

bool CQLTWebService::TagItem(const char* tags, const char* channelURL, const char* itemGUID, const char* itemLink,
                             const char* itemTitle, const char* itemDescription, const char* enclosureURL,
                             int64_t enclosureLength, const char* contentType)
{
    CQLTApp& app = App();
    const std::string userId = app.GetUserID();
    RequireRegisteredUser(userId);
    Require(tags, "Invalid tag or tag list.");
    Require(enclosureURL, "Invalid enclosure URL.");
    Require(channelURL, "Invalid channel URL.");
    Require(itemGUID, "Invalid channel item GUID.");
    Require(itemLink, "Invalid channel item link.");
    Require(itemTitle, "Invalid channel item title.");
    Require(itemDescription, "Invalid channel item description.");

    CXMLRPCDoc request("quillet.tag_item");
    request.AddString(userId);
    request.AddString(app.GetPassword());
    request.AddString(tags);
    request.AddString(itemGUID);
    request.AddString(itemLink);
    request.AddString(itemTitle);
    // The description (HTML as the channel gave it) travels as CDATA; a "]]>" inside it is split
    // across two sections, so it can never close the section and add markup to the request.
    request.AddCDataString(itemDescription);
    // enclosureURL was refused above if null, so reading its first character is valid here.
    request.AddString(*enclosureURL ? enclosureURL : PLACEHOLDER_ENCLOSURE_URL);
    // Sent as text, since XML-RPC's int holds only 32 bits: a length of 5000000000 goes out as
    // "5000000000".
    request.AddString(std::to_string(enclosureLength));
    request.AddString(contentType ? contentType : "");
    request.AddString(channelURL);
    Call(request);
    return true;
}

bool CQLTWebService::AddPublishLocation(const std::string& userId, const std::string& passwordHash,
                                        const std::string& blogURL, const std::string& blogDescription,
                                        const std::string& blogUser, const std::string& blogPassword)
{
    // The service's method name ends in a blank.
    CXMLRPCDoc request("quillet.add_publish_location ");
    // The list holds pointers so that no text is copied, and its order is the order of the
    // parameters.
    for (const std::string* text : {&userId, &passwordHash, &blogURL, &blogDescription, &blogUser, &blogPassword})
        request.AddString(*text);
    Call(request);
    return true;
}

bool CQLTWebService::GetPublishLocations(std::vector<CPublishLocation>& locations)
{
    CQLTApp& app = App();
    CXMLRPCDoc request("quillet.get_publish_locations");
    request.AddString(app.GetUserID());
    request.AddString(app.GetPassword());
    CXMLDoc response;
    Call(request, response);
    for (CXMLNode location : response.SelectNodes("methodResponse/params/param/value/array/data/value/struct")) {
        // Declared per location, so a struct that lacks a member yields an empty text and not the
        // previous location's.
        std::string publishID, description;
        for (CXMLNode member : location.GetChildElements()) {
            if (member.GetLocalName() != "member")
                continue;
            // Matching by name lets the members come in any order; unknown ones are ignored and a
            // repeated one overwrites the earlier.
            const std::string name = member.SelectSingleNode("name").GetText();
            if (name == "publish_id")
                publishID = member.SelectSingleNode("value/string").GetText();
            else if (name == "description")
                description = member.SelectSingleNode("value/string").GetText();
        }
        locations.emplace_back(std::move(publishID), std::move(description));
    }
    return true;
}

bool CQLTWebService::NewPost(const std::string& publishID, const std::string& userId, const std::string& passwordHash,
                             const std::string& title, const std::string& body, bool publish)
{
    CXMLRPCDoc request("quillet.newPost");
    request.AddString(publishID);
    request.AddString(userId);
    request.AddString(passwordHash);
    // `post` is a handle into the request: the struct is already its fourth parameter, and the
    // members are filled in through it.
    CXMLNode post = request.AddStruct();
    request.AddStringMember(post, "title", title);
    request.AddStringMember(post, "description", body);
    request.AddDateMember(post, "dateCreated", CTime::GetCurrentTime());
    request.AddBoolean(publish);
    Call(request);
    return true;
}

std::string CQLTWebService::GetTagListURL()
{
    CQLTApp& app = App();
    return app.GetSettings().GetUserURL() + "/" + app.GetUserID() + "/tags";
}

std::string CQLTWebService::GetTagURL(const std::string& tag)
{
    // Only the tag is encoded; the slashes of the base have to stay separators.
    std::string url = GetTagListURL() + "/";
    URLEncodeInto(url, tag);
    return url;
}
