// The engine of the account and contact commands: logging in to the online service, asking it for
// the synchronisation data, the feedback mail link and the check a comments link passes before the
// desktop opens it.
#pragma once

#include <string>

class CQLTSettings;
class ILoginPrompt;

enum class LoginResult {
    Cancelled, // the user cancelled the log-in dialog or the wait for the service; nothing changed
    LoggedIn,  // the service accepted: QuilletUserID and the password hash are stored
    Refused,   // the service refused: "<fault>. Code=<code>" was shown; nothing stored
    Failed,    // the call failed otherwise: 'Unable to login user "<id>".' was logged; nothing stored
};

// The log-in command: asks `prompt` for a user id and password, sends the id and the SHA-1 of the
// password (40 upper-case hex digits) to the service, and when the service accepts stores the id
// (QuilletUserID) and the hash (QuilletPassword, which the settings keep in the credential store
// only). The password itself is never stored, logged or shown.
LoginResult LoginAccount(ILoginPrompt& prompt, CQLTSettings& settings);

// The synchronise command once its dialog ended with OK: asks the service for the stored user's
// synchronisation data under the key "OPML" and uses nothing of it. False when the call failed
// ("Exception synchronizing settings." is logged).
bool SynchronizeAccountData(CQLTSettings& settings);

// The setting that names the feedback mail's address, and its default (a placeholder under the
// reserved ".invalid" domain: a real deployment sets the setting).
inline constexpr const char* FEEDBACK_ADDRESS_SETTING = "FeedbackAddress";
inline constexpr const char* DEFAULT_FEEDBACK_ADDRESS = "feedback@quillet.invalid";

// "mailto:<address>?subject=<subject>" for the feedback mail: the subject
// "Here's what I think of Quillet (Linux) v<version>:" percent-encoded (a blank as %20), so that no
// part of it is taken for another field of the link.
std::string MakeFeedbackLink(const std::string& address, const std::string& version);

// True when a comments link taken from a channel may be opened by the desktop: an http or https
// address with a host. Anything else (files, programs, other schemes) is never opened.
bool IsWebLink(const std::string& link);
