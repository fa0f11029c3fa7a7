/*
 * Answers a module's four entry points from the class table passed in. A class request finds its
 * row, wraps it in a factory, and the factory's CreateInstance calls that row's create function.
 * Two shared counters, one of live objects (factories included) and one of server locks, decide
 * together whether the module may be unloaded. Registration walks the same table and writes one
 * registry entry per row.
 */
#include "Plugins/Contract/ServerModule.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

#include "Plugins/Contract/ComponentRegistry.h"
#include "Plugins/Contract/SyncContract.h"

namespace {

std::atomic<long> g_objects{0};
std::atomic<long> g_locks{0};

// The class factory of one class entry; a live factory keeps the module loaded like any object.
class CClassFactory final : public IQYClassFactory, private CQYServerObject {
public:
    explicit CClassFactory(const SQYServerClass* entry) : m_entry(entry) {}
    QY_REFCOUNT_METHODS

    HRESULT QueryInterface(const QYGUID& iid, void** object) override
    {
        if (!object)
            return E_INVALIDARG;
        if (iid == IID_IQYUnknown || iid == IID_IQYClassFactory) {
            *object = static_cast<IQYClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT CreateInstance(IQYUnknown* outer, const QYGUID& iid, void** object) override
    {
        if (!object)
            return E_INVALIDARG;
        *object = nullptr;
        if (outer)
            return QYCode(0x80040110); // CLASS_E_NOAGGREGATION
        // No C++ exception may leave through this interface, since the caller expects a result
        // code; whatever create throws becomes E_UNEXPECTED.
        try {
            return m_entry->create(iid, object);
        } catch (...) {
            return E_UNEXPECTED;
        }
    }
    HRESULT LockServer(bool lock) override
    {
        if (lock)
            ++g_locks;
        else
            --g_locks;
        return S_OK;
    }

private:
    // Points into the caller's class table and is not a copy, so the table must outlive the
    // factory, as a static one does.
    const SQYServerClass* m_entry;
};

} // namespace

void QYServerObjectCreated() { ++g_objects; }
void QYServerObjectDestroyed() { --g_objects; }
long QYServerLiveObjects() { return g_objects.load(); }

std::string QYServerModulePath()
{
    Dl_info info{};
    // The function passes its own address, so dladdr names the module this code was linked into,
    // not the program that loaded it.
    if (!::dladdr(reinterpret_cast<void*>(&QYServerModulePath), &info) || !info.dli_fname)
        return {};
    char resolved[PATH_MAX];
    if (!::realpath(info.dli_fname, resolved))
        return {};
    return resolved;
}

// Both counters must be 0: a client may hold a lock while no object lives, and the reverse.
HRESULT QYServerCanUnloadNow() { return g_objects.load() == 0 && g_locks.load() == 0 ? S_OK : S_FALSE; }

HRESULT QYServerGetClassObject(const SQYServerClass* classes, size_t count, const QYGUID* clsid, const QYGUID* iid,
                               void** object)
{
    if (!object || !clsid || !iid)
        return E_INVALIDARG;
    *object = nullptr;
    for (size_t i = 0; i < count; ++i) {
        if (*classes[i].clsid != *clsid)
            continue;
        CClassFactory* factory = new (std::nothrow) CClassFactory(&classes[i]);
        if (!factory)
            return E_OUTOFMEMORY;
        // A new factory starts with a count of 0. This reference raises it to 1; a successful
        // query makes it 2 and Release leaves 1 for the caller. After a failed query Release
        // reaches 0 and deletes the factory.
        factory->AddRef();
        HRESULT hr = factory->QueryInterface(*iid, object);
        factory->Release();
        return hr;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT QYServerRegister(const SQYServerClass* classes, size_t count)
{
    std::string module = QYServerModulePath();
    // Checked before the loop, so without a path nothing is written to the registry.
    if (module.empty())
        return SELFREG_E_CLASS;
    CComponentRegistry registry;
    for (size_t i = 0; i < count; ++i) {
        SComponentClass entry;
        entry.clsid = *classes[i].clsid;
        entry.name = classes[i].name;
        entry.progId = classes[i].progId;
        entry.versionIndependentProgId = classes[i].versionIndependentProgId;
        entry.threadingModel = classes[i].threadingModel;
        entry.module = module;
        if (classes[i].deviceSyncHandler)
            entry.categories.push_back(DeviceSyncHandlerCategory);
        HRESULT hr = registry.RegisterClass(entry);
        if (QYFailed(hr))
            return hr;
    }
    return S_OK;
}

HRESULT QYServerUnregister(const SQYServerClass* classes, size_t count)
{
    CComponentRegistry registry;
    for (size_t i = 0; i < count; ++i) {
        HRESULT hr = registry.UnregisterClass(*classes[i].clsid);
        if (QYFailed(hr))
            return hr;
    }
    return S_OK;
}
