// The component loader: creates objects of registered classes from the program's plug-in modules.
//
// A plug-in module is a shared library in the program's plug-in folder (GetProgramPluginFolder, the
// folder "Plugins" beside the program's bin/ folder) that exports the four entry points
//   HRESULT DllCanUnloadNow();                  S_OK when it has no live objects and no locks, else S_FALSE
//   HRESULT DllGetClassObject(const QYGUID* clsid, const QYGUID* iid, void** object);  its class factory
//   HRESULT DllRegisterServer();                writes its classes into the component registry
//   HRESULT DllUnregisterServer();              removes them
// (found with dlsym; Plugins/Contract/ServerModule.h writes them for a module). A module is loaded only
// when the registry names it AND it lies in the loader's plug-in folder (after resolving links), is a
// regular file of the user or root, and neither it nor the folder is writable by others; anything
// else is refused with REGDB_E_CLASSNOTREG.
//
// Host use:
//   RegisterBundledPlugins(GetProgramPluginFolder());        // once at start-up (the installer step)
//   CComponentLoader& loader = CComponentLoader::Instance(); // program folder, default registry
//   for (const QYGUID& clsid : loader.GetClassesOfCategory(DeviceSyncHandlerCategory)) {
//       CQYPtr<IQYSyncHandler> handler;
//       if (QYSucceeded(loader.CreateInstance(clsid, IID_IQYSyncHandler, handler.ReceiveVoid()))) ...
//   }
//   loader.FreeUnusedLibraries();   // now and then: unloads modules that have no live objects
// The loader is thread-safe; objects are free-threaded (no apartments).
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Plugins/Contract/ComponentRegistry.h"
#include "Plugins/Contract/QYUnknown.h"

using QYDllCanUnloadNowFn = HRESULT (*)();
using QYDllGetClassObjectFn = HRESULT (*)(const QYGUID* clsid, const QYGUID* iid, void** object);
using QYDllRegisterServerFn = HRESULT (*)();
using QYDllUnregisterServerFn = HRESULT (*)();

// <folder of the running program>/../Plugins, without a trailing slash (build/Plugins for the
// program in build/bin and the tests in build/tests).
std::string GetProgramPluginFolder();

// Loads the module, calls its DllRegisterServer / DllUnregisterServer and lets it go again.
// REGDB_E_CLASSNOTREG when the module cannot be loaded or lacks one of the four entry points.
HRESULT RegisterServerModule(const std::string& modulePath);
HRESULT UnregisterServerModule(const std::string& modulePath);

// The installer step: registers every module ("*.so") of the plug-in folder and removes registry
// entries whose module lay in that folder but is gone. Returns the first failure (the other modules
// are still registered), else S_OK.
HRESULT RegisterBundledPlugins(const std::string& pluginFolder = GetProgramPluginFolder());

class CComponentLoader {
public:
    explicit CComponentLoader(std::string pluginFolder = GetProgramPluginFolder(),
                              CComponentRegistry registry = CComponentRegistry());
    // Unloads the modules that may be unloaded; a module with live objects stays loaded.
    ~CComponentLoader();
    CComponentLoader(const CComponentLoader&) = delete;
    CComponentLoader& operator=(const CComponentLoader&) = delete;

    // The process-wide loader over the program's plug-in folder and the default registry.
    static CComponentLoader& Instance();

    const std::string& GetPluginFolder() const { return m_folder; }
    const CComponentRegistry& GetRegistry() const { return m_registry; }

    // Creates an object of the class and asks it for `iid` (CoCreateInstance). REGDB_E_CLASSNOTREG
    // for a class that is not registered or whose module may not be loaded; the module's own results
    // otherwise.
    HRESULT CreateInstance(const QYGUID& clsid, const QYGUID& iid, void** object);
    // The module's class factory (or another interface of it).
    HRESULT GetClassObject(const QYGUID& clsid, const QYGUID& iid, void** object);

    // The registered classes of a category whose module this loader may load, in registry order.
    std::vector<QYGUID> GetClassesOfCategory(const QYGUID& catid) const;

    // Asks each loaded module's DllCanUnloadNow and unloads those that answer S_OK. Returns how many
    // were unloaded.
    size_t FreeUnusedLibraries();
    // How many modules are loaded now.
    size_t GetLoadedModuleCount() const;

    // Whether the module may be loaded (see the header); gives its resolved path.
    bool IsModuleAllowed(const std::string& module, std::string* realPath = nullptr) const;

private:
    struct SModule {
        void* handle = nullptr;
        QYDllCanUnloadNowFn canUnloadNow = nullptr;
        QYDllGetClassObjectFn getClassObject = nullptr;
    };
    HRESULT LoadModule(const std::string& module, SModule*& loaded);

    std::string m_folder;
    CComponentRegistry m_registry;
    mutable std::mutex m_lock;
    std::map<std::string, SModule> m_modules; // resolved path -> loaded module
};
