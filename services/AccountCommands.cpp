/*
 * Logs the user in to the online service, calls it with the stored log-in, and builds or checks
 * links. The log-in turns the typed password into a hash, sends that, and writes the settings only
 * after the service has accepted; the synchronise call later reads the same two settings. The two
 * link functions work on their arguments alone.
 */
#include "services/AccountCommands.h"

#include "core/ErrorReport.h"
#include "core/HttpHelpers.h"
#include "core/MessageBox.h"
#include "core/QLTException.h"
#include "core/QLTSettings.h"
#include "core/Sha1Digest.h"
#include "core/XMLDoc.h"
#include "platform/AsciiText.h"
#include "platform/HttpClient.h"
#include "services/PageDiscovery.h"
#include "services/QLTWebService.h"

namespace {

// Overwrites a secret's bytes before the text is released.
void Wipe(std::string& secret)
{
    // Writes through a volatile pointer must be carried out; plain writes to a string about to be
    // released could be dropped as useless.
    volatile char* p = secret.data();
    for (size_t i = 0; i < secret.size(); ++i)
        p[i] = 0;
    secret.clear();
}

} // namespace

LoginResult LoginAccount(ILoginPrompt& prompt, CQLTSettings& settings)
{
    std::string user, password;
    if (!prompt.AskLogin({}, user, password)) {
        Wipe(password);
        return LoginResult::Cancelled;
    }
    CSha1Digest digest;
    // Stays Failed unless a path below sets something else, so the handlers that only report need
    // not set it.
    LoginResult result = LoginResult::Failed;
    try {
        digest.Update(password);
        digest.Final();
        // The digest has taken the password in, so the text is gone before the wait for the
        // service begins.
        Wipe(password);
        std::string hash = digest.GetHash();
        // Throws on refusal or failure, which skips both stores below.
        CQLTWebService::LoginUser(user.c_str(), hash.c_str());
        settings.SetString("QuilletUserID", user);
        settings.SetString("QuilletPassword", hash);
        Wipe(hash);
        result = LoginResult::LoggedIn;
    } catch (const CInternetException& e) {
        // The user may cancel the wait for the service: then nothing happened.
        if (IsCancelledRequest(e))
            result = LoginResult::Cancelled;
        else
            ReportError("CQLTDoc::OnLogin", "Unable to login user \"" + user + "\".", 2);
    } catch (const CXMLRPCException& fault) {
        // "<fault>. Code=<code>", without a second stop after a fault that ends its own sentence.
        ShowMessageBox(EndSentence(fault.what()) + " Code=" + std::to_string(fault.GetCode()), MB_OK | MB_ICONERROR);
        result = LoginResult::Refused;
    } catch (const std::exception&) {
        ReportError("CQLTDoc::OnLogin", "Unable to login user \"" + user + "\".", 2);
    }
    // Matters when the digest threw before the first wipe; on an already emptied password it does
    // nothing.
    Wipe(password);
    digest.Reset();
    return result;
}

bool SynchronizeAccountData(CQLTSettings& settings)
{
    return RunGuarded("CQLTDoc::OnSynchronize", 2, "Exception synchronizing settings.", [&] {
        // Local to the guarded call, so the answer is dropped when it ends; only success or
        // failure reaches the caller.
        CXMLDoc data;
        std::string hash = settings.GetString("QuilletPassword");
        CQLTWebService::GetSyncData(settings.GetString("QuilletUserID").c_str(), hash.c_str(), "OPML", data);
        Wipe(hash);
    });
}

std::string MakeFeedbackLink(const std::string& address, const std::string& version)
{
    const std::string subject = "Here's what I think of Quillet (Linux) v" + version + ":";
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    // Unsigned, so that c >> 4 stays within 0 to 15 as an index into hex. The apostrophe 0x27
    // becomes %27, and an & in the version %26.
    for (unsigned char c : subject) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 15];
        }
    }
    return "mailto:" + address + "?subject=" + encoded;
}

bool IsWebLink(const std::string& link)
{
    UrlParts parts;
    // The parts are read only after ParseUrl succeeded. The scheme must match exactly, so "mailto"
    // or "file" is turned down.
    return ParseUrl(link, parts) && (parts.scheme == "http" || parts.scheme == "https") && !parts.host.empty();
}
