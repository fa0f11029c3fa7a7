// Registration of the program as the handler of URL schemes ("feed", "quillet") for the desktop:
// one desktop entry, <data home>/applications/quillet-url-handler.desktop, whose MimeType lists
// x-scheme-handler/<scheme> for every registered scheme and whose Exec line starts the program
// with the URL; made the default handler with xdg-mime where that tool exists.
#pragma once

#include <string>
#include <vector>

class CUrlSchemeHandler {
public:
    static constexpr const char* DESKTOP_FILE_NAME = "quillet-url-handler.desktop";

    // <data home>/applications/quillet-url-handler.desktop.
    static std::string GetDesktopFilePath();

    // Adds the scheme to the desktop entry, which starts `executable` with the URL, and makes the
    // entry the scheme's default handler. The entry is written to a temporary file and renamed
    // into place, so a failure leaves the previous entry (or none) untouched. False on failure.
    static bool Register(const std::string& scheme, const std::string& executable);
    // Removes the desktop entry. True when it is gone.
    static bool Unregister();

    // The schemes the current desktop entry lists.
    static std::vector<std::string> GetRegisteredSchemes();

    // `path` as one quoted argument of an Exec line, escaped for the desktop-entry format (the
    // quoting rules of Exec, then the escapes of a string value). Empty when the path holds a
    // character that an Exec line cannot carry (control characters).
    static std::string QuoteExecArgument(const std::string& path);
};
