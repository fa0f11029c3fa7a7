// The rules of the embedded pages that talk back to the program: the channel directory (which pages
// stay inside, how the sign-in is sent, what a click on a page element turns into) and the HTML
// dialogs (which buttons close them). The windows only carry these out.
//
// Pages report clicks through a message handler that only the program's own user script can reach
// (it runs in a script world of its own, top frame only); a message counts only while the page shown
// is on the host it is expected from.
#pragma once

#include <string>

// The name of the script world and of the message handler the program's user scripts post to.
inline constexpr const char* PAGE_MESSAGE_WORLD = "quillet";
inline constexpr const char* PAGE_MESSAGE_HANDLER = "quillet";

// A click reported by the user script: the clicked element's id and classes, the id and classes of
// the nearest element (itself or an ancestor) that the page's rules name, and that element's parent's
// "href" attribute when it has one.
struct PageClick {
    std::string id;         // the id of the nearest element that has one ("ButtonOK" ...)
    std::string className;  // the class the rules matched ("title", "subscribe_button", "queue"), or ""
    std::string parentHref; // the "href" attribute of the matched element's parent
    bool hasParentHref = false;
};

// Reads a message of the user script: "click?" followed by form-encoded fields id, class, href and
// (when the attribute exists) hashref=1. False for anything else.
bool ParsePageClick(const std::string& message, PageClick& click);

// True when `pageURL` is an http or https page on the host (and port) of `expectedURL`: only then is a
// message of the page taken.
bool IsMessageFromExpectedHost(const std::string& pageURL, const std::string& expectedURL);

// ---- the channel directory ------------------------------------------------------------------------

// The element classes the directory answers.
inline constexpr const char* DIRECTORY_CLASS_TITLE = "title";
inline constexpr const char* DIRECTORY_CLASS_SUBSCRIBE = "subscribe_button";
inline constexpr const char* DIRECTORY_CLASS_QUEUE = "queue";

// The user script of the directory pages: it catches clicks on elements of the three classes (and
// inside them), cancels their default action and reports them.
std::string DirectoryClickScript();

// What happens with a navigation the directory page makes.
enum class DirectoryNavigation {
    Proceed,     // stays inside the view
    Cancel,      // refused, nothing else
    OpenOutside, // refused inside and handed to the user's browser
};
// A navigation inside a frame of the page is refused; "javascript:" and "about:blank" proceed; a URL
// on the directory's host proceeds; any other URL opens outside (http, https and mailto only: the
// shell refuses the rest).
DirectoryNavigation DecideDirectoryNavigation(const std::string& url, const std::string& directoryURL, bool topFrame);

// The URL a click on the directory page offers for subscription, or "" (a click on "queue", a
// missing href, an href that is not an http, https or feed address, or any other element).
std::string DirectorySubscribeURL(const PageClick& click);

// The first page of the directory. With an account (a user id other than "anonymous" and a stored
// hash) and a log-in address over https, the stored hash is posted there with the user id;
// otherwise - no account, or a log-in address over plain http - the directory's own address opens
// and no credentials leave the program. A directory address that is no http or https URL, or that
// lies under the reserved ".invalid" domain (the placeholder default), gives an empty `url`: there is
// no directory to open.
struct DirectoryStart {
    std::string url;  // where the view goes
    bool post = false; // post `body` (form-encoded) to `url`
    std::string body; // "username=...&password=..."
};
DirectoryStart MakeDirectoryStart(const std::string& directoryURL, const std::string& loginURL,
                                  const std::string& userID, const std::string& storedHash);

// The page that posts the sign-in form of `start` (a form that submits itself); empty when `start`
// posts nothing.
std::string MakeDirectoryLoginPage(const DirectoryStart& start);

// The page shown when there is no directory to open.
std::string DirectoryUnavailablePage();

// ---- HTML dialogs ---------------------------------------------------------------------------------

// The user script of an HTML dialog: it reports clicks on the elements "ButtonOK" and "ButtonCancel".
std::string DialogClickScript();

// What a click inside an HTML dialog does.
enum class DialogClick { None, OK, Cancel };
DialogClick DecideDialogClick(const PageClick& click);
// True when a message of the page at `pageURL` counts for a dialog made with `dialogURL`: its own
// page (an empty `dialogURL`, shown as "about:blank") or a page of the dialog URL's host and port.
bool IsDialogMessageAccepted(const std::string& pageURL, const std::string& dialogURL);

// The dialog's own page: a welcome with the program's name and a line for each common media type
// saying whether the system's media framework can play it (asked of the page's media elements).
std::string DialogWelcomePage();
