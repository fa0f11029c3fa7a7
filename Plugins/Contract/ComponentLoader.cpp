/*
 * Finds plug-in modules, opens them and gets objects from them. A request for a class goes from
 * the registry entry, which names the module, through the checks on path and owner to dlopen, then
 * to the module's own DllGetClassObject. Opened modules stay in a map keyed by resolved path until
 * their DllCanUnloadNow answers S_OK. Registration works apart from that map: it opens a module,
 * calls one entry point and closes it. One mutex guards the map and spans the calls that must not
 * overlap an unload.
 */
#include "Plugins/Contract/ComponentLoader.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "platform/Process.h"

namespace {

// The result is absolute and free of links. An empty string stands for failure, such as a path
// that does not exist, so callers test for empty.
std::string RealPath(const std::string& path)
{
    char resolved[PATH_MAX];
    if (!::realpath(path.c_str(), resolved))
        return {};
    return resolved;
}

// "/a/b.so" gives "/a". For "/b.so" the slash is at 0 and the length is raised to 1, giving "/"
// instead of an empty string.
std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, std::max<size_t>(slash, 1));
}

// A module or folder others cannot change: owned by the user or root, not writable by group or others.
bool IsTrusted(const struct stat& st)
{
    // Mode 0755 passes; 0775 fails because 0775 & 0022 leaves 0020, the group's write bit.
    return (st.st_uid == ::geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

struct SEntryPoints {
    QYDllCanUnloadNowFn canUnloadNow;
    QYDllGetClassObjectFn getClassObject;
    QYDllRegisterServerFn registerServer;
    QYDllUnregisterServerFn unregisterServer;
};

// False when one of the four is missing. The handle stays open either way, so closing it is the
// caller's task.
bool FindEntryPoints(void* handle, SEntryPoints& entry)
{
    entry.canUnloadNow = reinterpret_cast<QYDllCanUnloadNowFn>(::dlsym(handle, "DllCanUnloadNow"));
    entry.getClassObject = reinterpret_cast<QYDllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
    entry.registerServer = reinterpret_cast<QYDllRegisterServerFn>(::dlsym(handle, "DllRegisterServer"));
    entry.unregisterServer = reinterpret_cast<QYDllUnregisterServerFn>(::dlsym(handle, "DllUnregisterServer"));
    return entry.canUnloadNow && entry.getClassObject && entry.registerServer && entry.unregisterServer;
}

HRESULT CallServerRegistration(const std::string& modulePath, bool registering)
{
    // The resolved path contains a slash, so dlopen opens exactly this file; a bare name would be
    // looked up in the library search path.
    std::string path = RealPath(modulePath);
    if (path.empty())
        return REGDB_E_CLASSNOTREG;
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a later call.
    // RTLD_LOCAL keeps the module's symbols, whose entry points have the same names in each
    // module, out of the lookup for other libraries.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return REGDB_E_CLASSNOTREG;
    SEntryPoints entry{};
    HRESULT hr = REGDB_E_CLASSNOTREG;
    if (FindEntryPoints(handle, entry))
        hr = registering ? entry.registerServer() : entry.unregisterServer();
    ::dlclose(handle);
    return hr;
}

} // namespace

std::string GetProgramPluginFolder()
{
    std::string exe = RealPath(CProcess::GetExecutablePath());
    if (exe.empty())
        return "Plugins";
    // "/opt/app/bin/prog" becomes "/opt/app/bin", then "/opt/app", and the result is
    // "/opt/app/Plugins".
    return FolderOf(FolderOf(exe)) + "/Plugins";
}

HRESULT RegisterServerModule(const std::string& modulePath) { return CallServerRegistration(modulePath, true); }

HRESULT UnregisterServerModule(const std::string& modulePath) { return CallServerRegistration(modulePath, false); }

HRESULT RegisterBundledPlugins(const std::string& pluginFolder)
{
    std::string folder = RealPath(pluginFolder);
    if (folder.empty())
        return REGDB_E_CLASSNOTREG;
    // Entries of modules of this folder that are gone.
    CComponentRegistry registry;
    // GetClasses returns its own list, so removing entries from the registry file does not disturb
    // this loop.
    for (const SComponentClass& c : registry.GetClasses())
        if (FolderOf(c.module) == folder && ::access(c.module.c_str(), F_OK) != 0)
            registry.UnregisterClass(c.clsid);

    std::vector<std::string> modules;
    std::error_code error;
    // Only the last extension counts: "a.so" is taken, "a.so.1" is not. With the error argument, a
    // folder that cannot be opened gives an empty loop, not an exception.
    for (const auto& file : std::filesystem::directory_iterator(folder, error))
        if (file.path().extension() == ".so" && file.is_regular_file(error))
            modules.push_back(file.path().string());
    // Directory order is unspecified; sorting makes the order of registration repeatable.
    std::sort(modules.begin(), modules.end());
    HRESULT first = S_OK;
    for (const std::string& module : modules) {
        HRESULT hr = RegisterServerModule(module);
        // Results S_OK, E_FAIL, E_ABORT return E_FAIL. A success code such as S_FALSE is not kept.
        if (QYFailed(hr) && QYSucceeded(first))
            first = hr;
    }
    return first;
}

CComponentLoader::CComponentLoader(std::string pluginFolder, CComponentRegistry registry)
    : m_folder(std::move(pluginFolder)), m_registry(std::move(registry))
{
}

// Destroying the map closes no handles, so a module that does not answer S_OK here keeps its code
// mapped for its remaining objects.
CComponentLoader::~CComponentLoader() { FreeUnusedLibraries(); }

CComponentLoader& CComponentLoader::Instance()
{
    static CComponentLoader loader;
    return loader;
}

bool CComponentLoader::IsModuleAllowed(const std::string& module, std::string* realPath) const
{
    if (module.empty() || module[0] != '/')
        return false;
    // Both sides are resolved before they are compared, so a link in the folder that points
    // elsewhere is refused, and so is a module in a subfolder.
    std::string path = RealPath(module), folder = RealPath(m_folder);
    if (path.empty() || folder.empty() || FolderOf(path) != folder)
        return false;
    struct stat fileStat {}, folderStat {};
    if (::stat(path.c_str(), &fileStat) != 0 || !S_ISREG(fileStat.st_mode) || !IsTrusted(fileStat))
        return false;
    if (::stat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode) || !IsTrusted(folderStat))
        return false;
    if (realPath)
        *realPath = path;
    return true;
}

// The caller must hold m_lock, since this reads and changes m_modules. The module is checked on
// each call, even when it is already open.
HRESULT CComponentLoader::LoadModule(const std::string& module, SModule*& loaded)
{
    std::string path;
    if (!IsModuleAllowed(module, &path))
        return REGDB_E_CLASSNOTREG;
    // With the resolved path as key, two names for one file share one entry, and one dlopen is
    // matched by one dlclose.
    auto it = m_modules.find(path);
    if (it == m_modules.end()) {
        void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return REGDB_E_CLASSNOTREG;
        SEntryPoints entry{};
        if (!FindEntryPoints(handle, entry)) {
            ::dlclose(handle);
            return REGDB_E_CLASSNOTREG;
        }
        it = m_modules.emplace(path, SModule{handle, entry.canUnloadNow, entry.getClassObject}).first;
    }
    // Map elements keep their address while others come and go; the pointer holds until this entry
    // is erased, which needs the same lock.
    loaded = &it->second;
    return S_OK;
}

HRESULT CComponentLoader::GetClassObject(const QYGUID& clsid, const QYGUID& iid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    std::optional<SComponentClass> entry = m_registry.FindClass(clsid);
    if (!entry)
        return REGDB_E_CLASSNOTREG;
    // Held until the module has answered, or FreeUnusedLibraries could close the module between
    // loading and the call. The mutex is not recursive, so a module's DllGetClassObject must not
    // call back into a loader method that locks it.
    std::lock_guard<std::mutex> guard(m_lock);
    SModule* module = nullptr;
    HRESULT hr = LoadModule(entry->module, module);
    if (QYFailed(hr))
        return hr;
    return module->getClassObject(&clsid, &iid, object);
}

HRESULT CComponentLoader::CreateInstance(const QYGUID& clsid, const QYGUID& iid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    CQYPtr<IQYClassFactory> factory;
    HRESULT hr = GetClassObject(clsid, IID_IQYClassFactory, factory.ReceiveVoid());
    if (QYFailed(hr))
        return hr;
    // A module can report success and still leave the pointer null.
    if (!factory)
        return E_UNEXPECTED;
    // The lock is free again here; the reference held by `factory` is what must keep the module
    // from answering S_OK to DllCanUnloadNow.
    return factory->CreateInstance(nullptr, iid, object);
}

std::vector<QYGUID> CComponentLoader::GetClassesOfCategory(const QYGUID& catid) const
{
    std::vector<QYGUID> found;
    for (const SComponentClass& c : m_registry.GetClasses()) {
        if (std::find(c.categories.begin(), c.categories.end(), catid) == c.categories.end())
            continue;
        // Leaves out classes that CreateInstance would refuse, without loading a module.
        if (IsModuleAllowed(c.module))
            found.push_back(c.clsid);
    }
    return found;
}

size_t CComponentLoader::FreeUnusedLibraries()
{
    std::lock_guard<std::mutex> guard(m_lock);
    size_t unloaded = 0;
    for (auto it = m_modules.begin(); it != m_modules.end();) {
        // Compared with S_OK itself because S_FALSE, the "still in use" answer, also passes
        // QYSucceeded. Under the lock no new factory can be handed out between the answer and
        // dlclose.
        if (it->second.canUnloadNow() == S_OK) {
            ::dlclose(it->second.handle);
            // erase returns the next element; the old iterator is no longer valid.
            it = m_modules.erase(it);
            ++unloaded;
        } else {
            ++it;
        }
    }
    return unloaded;
}

size_t CComponentLoader::GetLoadedModuleCount() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_modules.size();
}
