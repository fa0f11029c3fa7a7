// The client of the online service: one static operation per XML-RPC method of the service, and the
// addresses of a user's tag pages. No state is kept between calls.
//
// Every call is synchronous, posts to the endpoint of the settings (CQLTSettings::GetXmlRpcURL) and
// returns true when it completed; every failure is an exception:
// - CXMLRPCException with code -1 when an argument is refused, before anything is sent. A "missing"
//   argument is a null pointer; an empty text passes;
// - CXMLRPCException with the service's fault string and code when the service refuses the call;
// - CHTTPException for transport and HTTP status failures (XMLRPCCall);
// - CXMLDocException when a result is read from an answer that holds no document.
// The operations that take no user id and password hash send the stored ones (CQLTApp::GetUserID,
// CQLTApp::GetPassword).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CXMLDoc;
class ILoginPrompt;

// One publish location as the service lists it.
class CPublishLocation {
public:
    CPublishLocation(std::string publishID, std::string description)
        : m_publishID(std::move(publishID)), m_description(std::move(description)) {}

    const std::string& GetPublishID() const { return m_publishID; }
    const std::string& GetDescription() const { return m_description; }

private:
    std::string m_publishID;
    std::string m_description;
};

class CQLTWebService {
public:
    // Checks the account: the user id and the SHA-1 of the password (40 upper-case hex digits).
    static bool LoginUser(const char* userId, const char* passwordHash);
    // The synchronisation data stored under `key`; the answer's "data" member is located and left
    // there (`target` is not changed).
    static bool GetSyncData(const char* userId, const char* passwordHash, const char* key, CXMLDoc& target);
    // The service removes the tag from all of the stored user's items.
    static bool RemoveTagFromAllItems(const char* tag);
    // Tags one channel item for the stored user. An empty enclosure URL is sent as a placeholder
    // address; `contentType` may be null (sent empty).
    static bool TagItem(const char* tags, const char* channelURL, const char* itemGUID, const char* itemLink,
                        const char* itemTitle, const char* itemDescription, const char* enclosureURL,
                        int64_t enclosureLength, const char* contentType);
    static bool AddPublishLocation(const std::string& userId, const std::string& passwordHash,
                                   const std::string& blogURL, const std::string& blogDescription,
                                   const std::string& blogUser, const std::string& blogPassword);
    // Appends the stored user's publish locations to `locations` (which is not emptied first).
    static bool GetPublishLocations(std::vector<CPublishLocation>& locations);
    // A post (title, HTML body) to a publish location, dated now.
    static bool NewPost(const std::string& publishID, const std::string& userId, const std::string& passwordHash,
                        const std::string& title, const std::string& body, bool publish);

    // A blog's XML-RPC interface, found through the Really Simple Discovery document its page links
    // (the first LINK of type "application/rsd+xml", resolved against the address that answered with
    // the page): the API link and blog id of its "blogger" entry (any letter case; a later entry
    // wins). The page is fetched with FetchDiscoveryPage (services/PageDiscovery.h), asking `prompt`
    // for a log-in. A page served as XML, a page without such a link and every failure after the
    // fetch leave both texts unchanged.
    static void DiscoverBlogAPI(const std::string& blogURL, std::string& apiLink, std::string& blogID,
                                ILoginPrompt* prompt);

    // The stored user's page of one tag: "<user URL>/<user id>/tags/<tag, URL-encoded>" (an RSS
    // channel). Sends nothing.
    static std::string GetTagURL(const std::string& tag);
    // The stored user's list of tags: "<user URL>/<user id>/tags" (an OPML document).
    static std::string GetTagListURL();

    // The enclosure address sent when an item is tagged without one.
    static constexpr const char* PLACEHOLDER_ENCLOSURE_URL = "http://enclosure.invalid/";
};
