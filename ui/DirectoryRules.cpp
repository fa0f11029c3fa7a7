/*
 * Decides how embedded web pages and the program talk to each other, without touching a window or
 * the network. ClickScript builds a script that posts matching clicks as form-encoded text;
 * ParsePageClick turns that text into a PageClick, which DirectorySubscribeURL or
 * DecideDialogClick then interprets. Parsing does not look at where a message came from, so a
 * caller has to ask IsMessageFromExpectedHost or IsDialogMessageAccepted as well. For the way in,
 * MakeDirectoryStart picks the first address, and MakeDirectoryLoginPage turns its form body into
 * a page that submits itself.
 */
#include "ui/DirectoryRules.h"

#include "core/HTMLDoc.h"
#include "core/HttpHelpers.h"
#include "platform/AsciiText.h"
#include "platform/HttpClient.h"

namespace {

bool IsWebScheme(const std::string& scheme) { return scheme == "http" || scheme == "https"; }

// The field of a form-encoded text, decoded; false when it is absent.
bool FormField(const std::string& text, const std::string& name, std::string& value)
{
    size_t at = 0;
    // The last piece ends at text.size(), which puts at one past it and ends the loop. In
    // "id=a&class=title" (16 bytes) the pieces start at 0 and 5, then at becomes 17.
    while (at <= text.size()) {
        size_t end = text.find('&', at);
        if (end == std::string::npos)
            end = text.size();
        std::string pair = text.substr(at, end - at);
        size_t equals = pair.find('=');
        // The first field of that name wins. Without "=", equals is npos and the whole piece is
        // the name, so a bare "id" counts as present with an empty value.
        if (pair.substr(0, equals) == name) {
            value.clear();
            if (equals != std::string::npos)
                URLDecode(value, pair.substr(equals + 1));
            return true;
        }
        at = end + 1;
    }
    return false;
}

// The part of a user script that reports a click: `matchClasses` is a JavaScript array of class
// names that count and whose default action is cancelled; `idSelector` the selector of the ids that
// count. It runs in the program's own script world, on the top frame only.
std::string ClickScript(const std::string& matchClasses, const std::string& idSelector)
{
    // The listener runs in the capture phase (the final true), so a page handler on the clicked
    // element that stops the event cannot hide the click. The loop climbs from the target and
    // takes the nearest element with a listed class, while closest() looks for the ids on its own,
    // so one message can carry both. The parent's href is made absolute against the page's base,
    // or sent raw if that throws. The hashref field tells an empty href from an absent one. The
    // field names must match those ParsePageClick reads.
    return std::string("(function() {\n"
                       "  var handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.") +
           PAGE_MESSAGE_HANDLER +
           ";\n"
           "  if (!handler) return;\n"
           "  var classes = " + matchClasses + ";\n"
           "  var ids = '" + idSelector + "';\n"
           "  document.addEventListener('click', function(event) {\n"
           "    var target = event.target;\n"
           "    if (target && target.nodeType !== 1) target = target.parentElement;\n"
           "    if (!target || !target.closest) return;\n"
           "    var matched = null, name = '';\n"
           "    for (var node = target; node && !matched; node = node.parentElement)\n"
           "      for (var i = 0; i < classes.length; ++i)\n"
           "        if (node.classList && node.classList.contains(classes[i])) { matched = node; name = classes[i]; break; }\n"
           "    var byId = ids ? target.closest(ids) : null;\n"
           "    if (!matched && !byId) return;\n"
           "    var fields = ['id=' + encodeURIComponent(byId ? byId.id : ''),\n"
           "                  'class=' + encodeURIComponent(name)];\n"
           "    if (matched) {\n"
           "      event.preventDefault();\n"
           "      var parent = matched.parentElement;\n"
           "      var raw = parent ? parent.getAttribute('href') : null;\n"
           "      if (raw !== null) {\n"
           "        var href = raw;\n"
           "        try { href = new URL(raw, document.baseURI).href; } catch (e) {}\n"
           "        fields.push('href=' + encodeURIComponent(href), 'hashref=1');\n"
           "      }\n"
           "    }\n"
           "    handler.postMessage('click?' + fields.join('&'));\n"
           "  }, true);\n"
           "})();\n";
}

} // namespace

bool ParsePageClick(const std::string& message, PageClick& click)
{
    const std::string prefix = "click?";
    if (message.compare(0, prefix.size(), prefix) != 0)
        return false;
    std::string fields = message.substr(prefix.size());
    // Filling a local first leaves the caller's click untouched when the prefix is wrong. Absent
    // fields are no error: they stay empty, and DecideDialogClick or DirectorySubscribeURL then
    // finds nothing to do.
    PageClick parsed;
    FormField(fields, "id", parsed.id);
    FormField(fields, "class", parsed.className);
    std::string flag;
    parsed.hasParentHref = FormField(fields, "hashref", flag) && flag == "1";
    if (parsed.hasParentHref)
        FormField(fields, "href", parsed.parentHref);
    click = std::move(parsed);
    return true;
}

bool IsMessageFromExpectedHost(const std::string& pageURL, const std::string& expectedURL)
{
    UrlParts page, expected;
    if (!ParseUrl(pageURL, page) || !ParseUrl(expectedURL, expected))
        return false;
    // Without the test for an empty host, two addresses lacking one would compare as equal.
    if (!IsWebScheme(page.scheme) || !IsWebScheme(expected.scheme) || page.host.empty())
        return false;
    return ToLowerASCII(page.host) == ToLowerASCII(expected.host) && EffectivePort(page) == EffectivePort(expected);
}

std::string DirectoryClickScript()
{
    // The result is the JavaScript text ['title', 'subscribe_button', 'queue'], so a class name
    // must not contain a single quote or a backslash. The empty selector switches off the id
    // search, and the id field is then sent empty.
    return ClickScript(std::string("['") + DIRECTORY_CLASS_TITLE + "', '" + DIRECTORY_CLASS_SUBSCRIBE + "', '" +
                           DIRECTORY_CLASS_QUEUE + "']",
                       "");
}

DirectoryNavigation DecideDirectoryNavigation(const std::string& url, const std::string& directoryURL, bool topFrame)
{
    // This test comes first, so even "about:blank" is refused inside a frame.
    if (!topFrame)
        return DirectoryNavigation::Cancel;
    if (StartsWithNoCase(url, "javascript:") || url == "about:blank")
        return DirectoryNavigation::Proceed;
    UrlParts target, directory;
    // Only the host counts here, not the port, unlike in IsMessageFromExpectedHost: a page on
    // another port of the host may open in the view while that check turns its messages down.
    if (ParseUrl(url, target) && ParseUrl(directoryURL, directory) && !target.host.empty() &&
        ToLowerASCII(target.host) == ToLowerASCII(directory.host))
        return DirectoryNavigation::Proceed;
    // An address that does not parse, or has no host, such as a mailto link, also ends up here.
    return DirectoryNavigation::OpenOutside;
}

std::string DirectorySubscribeURL(const PageClick& click)
{
    if (click.className != DIRECTORY_CLASS_TITLE && click.className != DIRECTORY_CLASS_SUBSCRIBE)
        return {};
    if (!click.hasParentHref || click.parentHref.empty())
        return {};
    UrlParts parts;
    const std::string& url = click.parentHref;
    // "feed:" and "quillet:" addresses are handed-over forms of http ones ("feed:https://...").
    if (StartsWithNoCase(url, "feed:") || StartsWithNoCase(url, "quillet:"))
        return url;
    // The script normally sends an absolute address. One it could not resolve arrives raw, and is
    // dropped here unless it parses as a web address.
    if (!ParseUrl(url, parts) || !IsWebScheme(parts.scheme))
        return {};
    return url;
}

DirectoryStart MakeDirectoryStart(const std::string& directoryURL, const std::string& loginURL,
                                  const std::string& userID, const std::string& storedHash)
{
    // Start from the plain visit without a post: each early return below then leaves post false
    // and body empty, and only the last step turns it into a sign-in.
    DirectoryStart start{directoryURL, false, {}};
    UrlParts directory, login;
    // A placeholder under the reserved ".invalid" domain (the default until a deployment sets the
    // address) names no directory: nothing is asked of the network.
    if (!ParseUrl(directoryURL, directory) || !IsWebScheme(directory.scheme) || ToLowerASCII(directory.host) == "invalid" ||
        (ToLowerASCII(directory.host).size() > 8 && ToLowerASCII(directory.host).ends_with(".invalid"))) {
        // The length test above asks for something before the 8 characters of ".invalid":
        // "a.invalid" has 9 and matches, and the bare "invalid" has its own comparison.
        start.url.clear();
        return start;
    }
    if (userID.empty() || userID == "anonymous" || storedHash.empty())
        return start;
    // The stored hash signs the user in: it never travels unencrypted.
    if (!ParseUrl(loginURL, login) || login.scheme != "https")
        return start;
    start.url = loginURL;
    start.post = true;
    // Both values are encoded so that a "&" or "=" inside them cannot split the form.
    // MakeDirectoryLoginPage looks the two fields up by these names, so rename them in both
    // places.
    start.body = "username=" + URLEncode(userID) + "&password=" + URLEncode(storedHash);
    return start;
}

std::string MakeDirectoryLoginPage(const DirectoryStart& start)
{
    if (!start.post)
        return {};
    std::string inputs;
    for (const char* name : {"username", "password"}) {
        std::string value;
        // The value is decoded here because the browser encodes it again when the form is
        // submitted; leaving it encoded would send it encoded twice. It is then escaped for the
        // HTML attribute.
        FormField(start.body, name, value);
        inputs += "<input type=\"hidden\" name=\"" + std::string(name) + "\" value=\"" + EscapeHtml(value) + "\">";
    }
    // The script stands after the form because it runs as soon as it is parsed, and the form must
    // exist by then.
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"></head><body>"
           "<form id=\"login\" method=\"post\" enctype=\"application/x-www-form-urlencoded\" action=\"" +
           EscapeHtml(start.url) + "\">" + inputs +
           "</form><script>document.getElementById('login').submit();</script></body></html>";
}

std::string DirectoryUnavailablePage()
{
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><style type=\"text/css\">"
           "body { font-family: sans-serif; color: #555555; margin: 24px; } h3 { color: #000055; }</style></head>"
           "<body><h3>Channel Directory</h3><p>No channel directory address is set.</p></body></html>";
}

// With no classes to match, the script never cancels a click's default action; a click on
// something inside a button is still reported under the button's id.
std::string DialogClickScript() { return ClickScript("[]", "#ButtonOK, #ButtonCancel"); }

DialogClick DecideDialogClick(const PageClick& click)
{
    if (click.id == "ButtonOK")
        return DialogClick::OK;
    if (click.id == "ButtonCancel")
        return DialogClick::Cancel;
    return DialogClick::None;
}

bool IsDialogMessageAccepted(const std::string& pageURL, const std::string& dialogURL)
{
    // The dialog's own page needs this separate case, since IsMessageFromExpectedHost refuses
    // "about:blank" for not being http or https.
    if (dialogURL.empty())
        return pageURL == "about:blank";
    return IsMessageFromExpectedHost(pageURL, dialogURL);
}

std::string DialogWelcomePage()
{
    // Each line asks a media element whether the media framework (GStreamer, through the web view)
    // can play the type; a type it cannot play links to the framework's plug-in pages.
    return R"(<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Quillet</title>
<style type="text/css">
body { font-family: Tahoma, Verdana, sans-serif; font-size: 8pt; line-height: 16pt; color: #555555; background: #ffffff; margin: 16px; }
h1 { font-size: 14pt; color: #000055; text-align: center; }
a { color: #0044aa; }
ul { margin-top: 4px; }
.buttons { text-align: right; margin-top: 16px; }
button { min-width: 80px; }
</style></head>
<body id="CQLTDialog">
<h1>Welcome to Quillet for Linux!</h1>
<p>Quillet plays media through the GStreamer framework. We strongly recommend you have the plug-ins for the following media types installed:</p>
<ul id="players"></ul>
<div class="buttons"><button id="ButtonOK" type="button">OK</button></div>
<script>
(function() {
  var types = [
    ['MP3 audio', 'audio/mpeg'],
    ['AAC and MPEG-4 audio', 'audio/mp4; codecs="mp4a.40.2"'],
    ['Ogg Vorbis audio', 'audio/ogg; codecs="vorbis"'],
    ['MPEG-4 video (H.264)', 'video/mp4; codecs="avc1.42E01E, mp4a.40.2"'],
    ['WebM video', 'video/webm; codecs="vp8, vorbis"'],
    ['Ogg Theora video', 'video/ogg; codecs="theora"']
  ];
  var list = document.getElementById('players');
  var probe = document.createElement('video');
  types.forEach(function(type) {
    var item = document.createElement('li');
    var playable = probe.canPlayType && probe.canPlayType(type[1]) !== '';
    if (playable) {
      item.textContent = type[0] + ' (appears to be installed)';
    } else {
      var link = document.createElement('a');
      link.href = 'https://gstreamer.freedesktop.org/documentation/plugins_doc.html';
      link.target = '_blank';
      link.textContent = type[0];
      item.appendChild(link);
    }
    list.appendChild(item);
  });
})();
</script>
</body></html>
)";
}
