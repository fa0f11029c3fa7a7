/*
 * Trades a plain password for a reference text and back, while the secret itself stays in the
 * credential store. The reference carries the whole credential name, so reading it back needs no
 * channel URL.
 */
#include "channels/FeedPassword.h"

#include "core/QLTException.h"
#include "core/Sha1Digest.h"
#include "platform/CredentialStore.h"

namespace {

constexpr std::string_view kReferencePrefix = "keyring:";

// The credential name of a channel's password: one per channel URL.
std::string CredentialName(const std::string& feedURL)
{
    return "FeedPassword-" + MakeSha1Key({"FeedPassword", feedURL});
}

} // namespace

std::string ProtectFeedPassword(const std::string& feedURL, const std::string& password)
{
    std::string name = CredentialName(feedURL);
    // Clearing the password erases the entry too, or the old secret would outlive the column text
    // that referred to it.
    if (password.empty()) {
        CCredentialStore::Instance().Erase(name);
        return {};
    }
    if (!CCredentialStore::Instance().Store(name, password))
        throw CQLTException("Error storing the password of feed [" + feedURL + "].");
    return std::string(kReferencePrefix) + name;
}

std::string UnprotectFeedPassword(const std::string& stored)
{
    if (!stored.starts_with(kReferencePrefix))
        return stored;
    return CCredentialStore::Instance().Lookup(stored.substr(kReferencePrefix.size())).value_or(std::string());
}
