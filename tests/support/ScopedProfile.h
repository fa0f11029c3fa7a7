// Profiles of a test's own inside one test process, so that each test of a program starts from the
// same state whatever the tests before it did.
//
// ScopedConfiguration keeps the process-wide configuration and credential files as a test found
// them: their content is taken when it is made and put back (and the configuration read again) when
// it goes. ScopedProfile adds fresh HOME and XDG folders for its life: a new database, data folder
// (channel lists, log) and documents folder for a program started inside the test.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/ConfigStore.h"
#include "platform/CredentialStore.h"
#include "support/TestEnvironment.h"

namespace quillet::test {

class ScopedConfiguration {
public:
    ScopedConfiguration()
        : m_config(CConfigStore::Instance().GetPath()), m_credentials(CCredentialStore::Instance().GetFilePath())
    {
    }
    ~ScopedConfiguration()
    {
        m_credentials.PutBack();
        m_config.PutBack();
        CConfigStore::Instance().Reload();
    }
    ScopedConfiguration(const ScopedConfiguration&) = delete;
    ScopedConfiguration& operator=(const ScopedConfiguration&) = delete;

private:
    struct SFile {
        explicit SFile(std::string path) : path(std::move(path)), existed(std::filesystem::exists(this->path)), content(ReadFile(this->path)) {}
        void PutBack() const
        {
            if (existed) {
                WriteFile(path, content);
            } else {
                std::error_code ec;
                std::filesystem::remove(path, ec);
            }
        }
        std::string path;
        bool existed;
        std::string content;
    };
    SFile m_config;
    SFile m_credentials;
};

class ScopedProfile {
public:
    ScopedProfile()
    {
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_DOCUMENTS_DIR"})
            m_environment.push_back(std::make_unique<ScopedEnv>(name, std::getenv(name)));
        UseProfileHome(m_home.path());
    }
    const std::filesystem::path& Home() const { return m_home.path(); }

private:
    ScopedConfiguration m_configuration;
    TempDir m_home;
    std::vector<std::unique_ptr<ScopedEnv>> m_environment;
};

} // namespace quillet::test
