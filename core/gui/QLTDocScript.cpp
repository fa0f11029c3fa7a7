// The document's start-up script: the script object, what it reaches of the program, loading the
// script and raising its events on the user-interface thread.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <wx/thread.h>

#include "core/MainWindow.h"
#include "core/QLTApp.h"
#include "core/QLTSettings.h"
#include "core/gui/QLTDialog.h"
#include "core/gui/QLTDoc.h"
#include "transfers/LibraryItem.h"
#include "ui/gui/frame/DialogOwner.h"

namespace {

// The script file's name in the application-data folder.
constexpr const char* kStartupScriptName = "Quillet.lua";

// The program as the script object sees it: the document's operations.
class CDocScriptApplication : public IScriptApplication {
public:
    // Keeps a reference to the document, which must outlive this object; CreateScriptHost stores
    // the object in the document itself.
    explicit CDocScriptApplication(CQLTDoc& doc) : m_doc(doc) {}

    bool IsFirstRunOrUpgrade() override { return GetQLTApp() && GetQLTApp()->IsFirstRunOrUpgrade(); }
    std::string GetSelectedFeedURL() override { return m_doc.GetSelectedFeedURL(); }
    // No view is the sender. During the start-up loads SelectFeed just queues the URL, so the
    // script may go on before the channel is selected.
    void SelectFeed(const std::string& url) override { m_doc.SelectFeed(nullptr, url); }
    std::string GetPlayingFileName() override
    {
        CLibraryItem* item = m_doc.GetPlayingItem();
        return item ? item->GetFileName() : std::string();
    }
    void RefreshFeed(const std::string& url, int mode) override { m_doc.RefreshFeed(url, mode); }
    void RefreshAllFeeds(int mode) override { m_doc.RefreshAllFeeds(mode); }
    void PlayFeedItemMedia(const std::string& itemGUID, const std::string& enclosureURL) override
    {
        m_doc.PlayFeedItemMedia(itemGUID, enclosureURL);
    }
    void ShowDialog(const std::string& url) override
    {
        // Modal: the script's call does not return until the user closes the dialog.
        CQLTDialog dialog(url, DialogOwner());
        dialog.ShowModal();
    }

private:
    CQLTDoc& m_doc;
};

} // namespace

void CQLTDoc::CreateScriptHost()
{
    m_scriptApplication = std::make_unique<CDocScriptApplication>(*this);
    m_scriptHost = std::make_unique<CHost_Proxy>();
    // The host gets a plain pointer while the document keeps ownership, so the application object
    // has to exist before this call and stay alive while the host uses it.
    m_scriptHost->SetDocument(m_scriptApplication.get());
    // Without an engine the program runs without its script.
    m_scriptHost->CreateEngine();
}

std::string CQLTDoc::GetStartupScriptPath()
{
    namespace fs = std::filesystem;
    CQLTApp* app = GetQLTApp();
    if (!app)
        return {};
    std::error_code error;
    const fs::path custom = app->GetSettings().GetString("CustomScript", std::string());
    // A custom script counts when its path is absolute and names an existing regular file. A
    // relative "scripts/my.lua" is passed over for the one in the application-data folder. The
    // error code makes a failed check answer false instead of throwing.
    if (custom.is_absolute() && fs::is_regular_file(custom, error))
        return custom.string();
    const std::string& folder = app->GetSettings().m_appDataFolder;
    if (folder.empty())
        return {};
    const fs::path path = fs::path(folder) / kStartupScriptName;
    return fs::is_regular_file(path, error) ? path.string() : std::string();
}

void CQLTDoc::LoadScriptFile(const std::string& path)
{
    std::string text;
    try {
        // Binary mode keeps the bytes as stored, with no line-end translation.
        std::ifstream file(path, std::ios::binary);
        if (!file)
            return;
        std::ostringstream bytes;
        bytes << file.rdbuf();
        text = bytes.str();
    } catch (...) {
        return;
    }
    // An editor's byte-order mark is no part of the script.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        text.erase(0, 3);
    // A file that is empty, or holds just the three mark bytes, is not parsed. The script is named
    // by its file name without the folder.
    if (!text.empty())
        m_scriptHost->ParseScriptText(text, std::filesystem::path(path).filename().string());
}

void CQLTDoc::FireScriptEvent(int event, const std::vector<std::string>& args)
{
    // The host is called directly on the main thread alone; from another thread the event is
    // posted there, and the caller goes on before it is raised.
    if (!wxIsMainThread()) {
        // The caller's arguments may be gone when the message is handled, so it carries a heap
        // copy. Once posted, the copy is the receiver's to delete; if posting fails, it is deleted
        // here and the event is dropped.
        auto* copy = new std::vector<std::string>(args);
        if (!PostToMainWindow(WM_QLT_SCRIPT_EVENT, static_cast<WPARAM>(event), reinterpret_cast<LPARAM>(copy)))
            delete copy;
        return;
    }
    m_scriptHost->FireEvent(event, args);
}
