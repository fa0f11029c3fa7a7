/*
 * Assembles the page by joining strings; nothing is loaded or checked here, and an empty
 * style-sheet address simply leaves the head empty.
 */
#include "ui/MediaDescription.h"

#include "core/HTMLDoc.h"

std::string MediaDescriptionStyleSheet(const std::string& folder)
{
    if (folder.empty())
        return {};
    // Both "/data" and "/data/" give "/data/MediaDesc.css".
    return folder + (folder.back() == '/' ? "" : "/") + "MediaDesc.css";
}

std::string BuildMediaDescription(const std::string& styleSheet, const std::string& title,
                                  const std::string& channelTitle, const std::string& description)
{
    std::string head;
    // Escaped because the address stands inside a quoted attribute.
    if (!styleSheet.empty())
        head = "<link href=\"" + EscapeHtml(styleSheet) + "\" rel=\"stylesheet\" type=\"text/css\">";
    return "<html><head>" + head + "</head><body><table class=\"channel_item\"><tr><th>" + EscapeHtml(title) + " (" +
           EscapeHtml(channelTitle) + ")</th></tr><tr><td>" + description + "</td></tr></table></body></html>";
}
