// The page the media view shows under the player: the playing item's title and channel title as a
// heading, its description below, and the optional style sheet "MediaDesc.css" of the current
// working folder.
#pragma once

#include <string>

// The style-sheet address for the folder: "<folder>/MediaDesc.css" (a '/' is put between them when
// the folder does not end with one); empty when the folder is empty.
std::string MediaDescriptionStyleSheet(const std::string& folder);

// The page: "<html><head>HEAD</head><body><table class="channel_item"><tr><th>TITLE (CHANNEL)</th>
// </tr><tr><td>DESCRIPTION</td></tr></table></body></html>". The head links the style sheet when one
// is given. Both titles go in as text (HTML's special characters written as character references);
// the description is the channel's HTML, inserted as it is (the view shows it with scripts off).
std::string BuildMediaDescription(const std::string& styleSheet, const std::string& title,
                                  const std::string& channelTitle, const std::string& description);
