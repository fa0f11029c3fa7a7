// The component registry: the file <config home>/quillet/Components.conf (mode 0600, the user's
// alone) that lists the classes of the program's plug-in modules: CLSID, description, ProgIDs,
// threading model, module path and the component categories each class implements. A module's
// DllRegisterServer writes its classes here and DllUnregisterServer removes them; the host reads it
// to find the classes of a category and the module of a class (ComponentLoader.h).
//
// File form: one section per class, in registration order,
//   [{CLSID}]
//   Name=PavaneHandler Class
//   ProgID=Pavane.PavaneHandle.1
//   VersionIndependentProgID=Pavane.PavaneHandler
//   ThreadingModel=Free
//   Module=/abs/path/Plugins/Pavane.so
//   ImplementedCategories={CATID} {CATID}
// Writers lock "<file>.lock" and replace the file whole (AtomicFile); lines that are not understood
// are dropped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "Plugins/Contract/QYGuid.h"
#include "Plugins/Contract/QYResult.h"

struct SComponentClass {
    QYGUID clsid{};
    std::string name;
    std::string progId;
    std::string versionIndependentProgId;
    std::string threadingModel;
    std::string module;
    std::vector<QYGUID> categories;
};

class CComponentRegistry {
public:
    // The registry over `path` (the file need not exist yet).
    explicit CComponentRegistry(std::string path = DefaultPath());

    // <config home>/quillet/Components.conf.
    static std::string DefaultPath();
    const std::string& GetPath() const { return m_path; }

    // Adds the class, or replaces the entry with the same CLSID in place. SELFREG_E_CLASS when the
    // file cannot be written.
    HRESULT RegisterClass(const SComponentClass& entry);
    // Removes the class; S_FALSE when it was not registered.
    HRESULT UnregisterClass(const QYGUID& clsid);

    // Every registered class, in file order.
    std::vector<SComponentClass> GetClasses() const;
    std::optional<SComponentClass> FindClass(const QYGUID& clsid) const;
    // The CLSIDs of the classes that implement the category, in file order.
    std::vector<QYGUID> GetClassesOfCategory(const QYGUID& catid) const;
    // The class of a versioned or version-independent ProgID.
    std::optional<QYGUID> CLSIDFromProgID(const std::string& progId) const;

private:
    std::string m_path;
};
