/*
 * Creates the settings and size formatter, then publishes the object through an atomic pointer
 * that GetQLTApp reads.
 */
#include "core/QLTApp.h"

#include <atomic>

#include "core/QLTDatabase.h"
#include "core/QLTSettings.h"
#include "core/SizeFormatter.h"
#include "core/SysInfo.h"
#include "platform/OnlineState.h"

namespace {

std::atomic<CQLTApp*> g_currentApp{nullptr};

const char* const ANONYMOUS_USER = "anonymous";

} // namespace

CQLTApp* GetQLTApp() { return g_currentApp.load(); }

CQLTApp::CQLTApp()
    : m_settings(std::make_unique<CQLTSettings>()), m_sizeFormatter(std::make_unique<CSizeFormatter>())
{
    g_currentApp = this;
}

CQLTApp::~CQLTApp()
{
    CQLTApp* self = this;
    // Clears the pointer only if it still names this object: with A then B created, destroying A
    // leaves B current.
    g_currentApp.compare_exchange_strong(self, nullptr);
}

// A former manager is destroyed here, which closes it, so pointers to it got earlier dangle.
void CQLTApp::SetDatabaseManager(std::unique_ptr<CQLTDatabase> database) { m_database = std::move(database); }

void CQLTApp::SetVersion(std::string version)
{
    m_version = std::move(version);
    CSysInfo info;
    info.Collect();
    // Version "2.1" gives "Quillet/2.1 (...)"; until the first call the user agent is empty.
    m_userAgent = std::string(QUILLET_PRODUCT_NAME) + "/" + m_version + " (" + info.GetOSName() + ")";
}

std::string CQLTApp::GetUserID() const { return m_settings->GetString("QuilletUserID", ANONYMOUS_USER); }

std::string CQLTApp::GetPassword() const { return m_settings->GetString("QuilletPassword", ""); }

bool CQLTApp::IsRegisteredUser() const { return GetUserID() != ANONYMOUS_USER; }

bool CQLTApp::IsOnline() const { return COnlineState::IsOnline(); }
