// The user's protected storage for secrets (the service account's secret, the proxy and blog
// passwords, each channel's password), keyed by a name. Secrets go to the Secret Service (the
// desktop keyring) through libsecret; every call there is asynchronous with a time-out, so a
// keyring that waits on a prompt or does not answer never blocks the program. Where no Secret
// Service answers, secrets go to a file in the configuration folder that only the user may read
// (mode 0600). Secrets never go to the configuration file or the log.
//
// QUILLET_CREDENTIAL_STORE=file in the environment, or SetBackend(Backend::File), uses the file
// alone.
#pragma once

#include <mutex>
#include <optional>
#include <string>

class CCredentialStore {
public:
    enum class Backend { Automatic, SecretService, File };

    // The store over the file `filePath` (the fallback file).
    explicit CCredentialStore(std::string filePath);

    // The process-wide store over DefaultFilePath().
    static CCredentialStore& Instance();
    // <config home>/quillet/credentials.
    static std::string DefaultFilePath();

    // Automatic (the default) tries the Secret Service first and falls back to the file.
    void SetBackend(Backend backend);
    // How long one Secret Service call may take before it is cancelled (default 3000 ms).
    void SetTimeout(int milliseconds);

    // Stores the secret under the name; an empty secret removes it. False when it could not be
    // stored anywhere.
    bool Store(const std::string& name, const std::string& secret);
    // The secret stored under the name; nullopt when none is stored.
    std::optional<std::string> Lookup(const std::string& name);
    // Removes the secret from every place it may be stored. False when a place could not be written.
    bool Erase(const std::string& name);

    // True when the Secret Service answered the last call made to it.
    bool SecretServiceAnswered() const;

    const std::string& GetFilePath() const { return m_filePath; }

private:
    bool UseSecretService() const;
    void MarkSecretServiceDead();

    std::string m_filePath;
    mutable std::mutex m_lock;
    Backend m_backend;
    int m_timeoutMs = 3000;
    bool m_serviceDead = false;
    bool m_serviceAnswered = false;
};
