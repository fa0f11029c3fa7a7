// A channel's own log-in password as the Feed table holds it (column FeedPassword). The password
// itself lives in the user's protected storage (platform/CredentialStore), under a name made from
// the channel URL; the column holds only a reference to it ("keyring:" and that name). Every writer
// of the column stores ProtectFeedPassword's text and every reader turns the column back with
// UnprotectFeedPassword, so CFeed::FeedPassword always holds the plain password.
#pragma once

#include <string>

// Puts the password into the protected storage and returns the text for the column; an empty
// password removes the stored one and gives an empty text. Throws CQLTException "Error storing the
// password of feed [<url>]." when the protected storage cannot take it (the password is never
// written in the clear instead).
std::string ProtectFeedPassword(const std::string& feedURL, const std::string& password);
// The password of a column text: the stored secret for a reference (empty when it is gone); a text
// that is not a reference is taken as the password itself.
std::string UnprotectFeedPassword(const std::string& stored);
