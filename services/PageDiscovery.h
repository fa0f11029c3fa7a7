// What the discoveries of feeds and of a blog's interface share: fetching a web page the way the
// user expects (asking for a user name and password when the server demands them, telling the user
// why a page could not be had), and the log-in prompt they ask through.
//
// The prompt is an interface so that the engine runs without windows: the window code installs the
// log-in dialog (SetLoginPrompt) at start-up; without one a page that asks for a log-in is treated as
// a cancelled log-in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class ILoginPrompt {
public:
    virtual ~ILoginPrompt() = default;
    // Asks for a user name and password for `host`, the server that asks for them ("example.org", with
    // its port when its address gives one: "example.org:8080"; empty for the online service's own
    // log-in); true with the typed texts on OK, false on Cancel.
    virtual bool AskLogin(const std::string& host, std::string& user, std::string& password) = 0;
};

// The program's log-in prompt (the log-in dialog); null when none is installed.
void SetLoginPrompt(std::shared_ptr<ILoginPrompt> prompt);
std::shared_ptr<ILoginPrompt> GetLoginPrompt();

// Largest page a discovery reads (a page is text; the rest is refused as too large).
inline constexpr size_t DISCOVERY_PAGE_LIMIT = 8u * 1024 * 1024;

// Fetches the page with HTTPGet. A 401 answer asks the prompt (null: as cancelled) for a user name
// and password for the host that answered 401, and fetches the address that answered (where the page's redirects led) again with
// them, up to three fetches; a third 401 shows "Invalid username/password.". Any other HTTP failure
// is shown in an error box: the server's refusal in words for a status from 400 to 505, else the
// failure's own message. Returns true with the raw response headers and the body when a non-empty
// page came back; false (nothing shown) after Cancel or an empty body. The typed user name and
// password are used for this call only, and go to the origin that asked for them only. `pageURL` is
// the address that answered with the page (where its redirects led), which its links are relative to.
bool FetchDiscoveryPage(const std::string& url, ILoginPrompt* prompt, std::string& headers, std::string& body,
                        std::string& pageURL);

// The text shown for a failed fetch: the refusal in words of an HTTP status from 400 to 505 (strings
// 3400-3505), else `message`.
std::string DiscoveryFailureText(uint32_t code, const std::string& message);
