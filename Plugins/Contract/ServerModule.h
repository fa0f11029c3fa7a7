// The module side of the component layer: what a plug-in module needs to offer its classes.
//
// A module lists its classes in a table and writes its four entry points with QY_SERVER_EXPORTS:
//   static const SQYServerClass kClasses[] = {
//       {&CLSID_PavaneHandler, "PavaneHandler Class", "Pavane.PavaneHandle.1", "Pavane.PavaneHandler",
//        "Free", true, &CPavaneHandler::CreateInstance},
//   };
//   QY_SERVER_EXPORTS(kClasses)
// Objects count themselves alive by deriving from CQYServerObject, so DllCanUnloadNow answers S_FALSE
// while any lives. DllRegisterServer writes each class into the component registry with this module's
// own path and, for a device-sync handler, the category DeviceSyncHandlerCategory.
// The plug-in module is linked with hidden symbols: only the four entry points are exported.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "Plugins/Contract/QYUnknown.h"

struct SQYServerClass {
    const QYGUID* clsid;
    const char* name;
    const char* progId;
    const char* versionIndependentProgId;
    const char* threadingModel;
    // Registered as implementing DeviceSyncHandlerCategory.
    bool deviceSyncHandler;
    // Creates a new object and asks it for `iid` (the object is gone again when that fails).
    HRESULT (*create)(const QYGUID& iid, void** object);
};

// The module's count of live objects and server locks.
void QYServerObjectCreated();
void QYServerObjectDestroyed();
long QYServerLiveObjects();
// The resolved path of the module that holds this code.
std::string QYServerModulePath();

HRESULT QYServerCanUnloadNow();
HRESULT QYServerGetClassObject(const SQYServerClass* classes, size_t count, const QYGUID* clsid, const QYGUID* iid,
                               void** object);
HRESULT QYServerRegister(const SQYServerClass* classes, size_t count);
HRESULT QYServerUnregister(const SQYServerClass* classes, size_t count);

// Base of every object a module creates: the reference count, and the module's live-object count.
class CQYServerObject {
protected:
    CQYServerObject() { QYServerObjectCreated(); }
    ~CQYServerObject() { QYServerObjectDestroyed(); }
    CQYServerObject(const CQYServerObject&) = delete;
    CQYServerObject& operator=(const CQYServerObject&) = delete;

    std::uint32_t AddRefCount() { return ++m_refs; }
    std::uint32_t ReleaseCount() { return --m_refs; }

private:
    std::atomic<std::uint32_t> m_refs{0};
};

// AddRef and Release of a class derived from CQYServerObject (Release deletes at 0).
#define QY_REFCOUNT_METHODS                                                     \
    std::uint32_t AddRef() override { return AddRefCount(); }                   \
    std::uint32_t Release() override                                            \
    {                                                                           \
        std::uint32_t n = ReleaseCount();                                       \
        if (n == 0)                                                             \
            delete this;                                                        \
        return n;                                                               \
    }

// Creates `T`, asks it for `iid` and drops it again when that fails.
template <class T>
HRESULT QYCreateObject(const QYGUID& iid, void** object)
{
    if (!object)
        return E_INVALIDARG;
    *object = nullptr;
    T* created = new (std::nothrow) T();
    if (!created)
        return E_OUTOFMEMORY;
    created->AddRef();
    HRESULT hr = created->QueryInterface(iid, object);
    created->Release();
    return hr;
}

#define QY_SERVER_EXPORT extern "C" __attribute__((visibility("default")))

#define QY_SERVER_EXPORTS(classes)                                                                        \
    QY_SERVER_EXPORT HRESULT DllCanUnloadNow() { return QYServerCanUnloadNow(); }                         \
    QY_SERVER_EXPORT HRESULT DllGetClassObject(const QYGUID* clsid, const QYGUID* iid, void** object)     \
    {                                                                                                     \
        return QYServerGetClassObject(classes, sizeof(classes) / sizeof(classes[0]), clsid, iid, object); \
    }                                                                                                     \
    QY_SERVER_EXPORT HRESULT DllRegisterServer()                                                          \
    {                                                                                                     \
        return QYServerRegister(classes, sizeof(classes) / sizeof(classes[0]));                           \
    }                                                                                                     \
    QY_SERVER_EXPORT HRESULT DllUnregisterServer()                                                        \
    {                                                                                                     \
        return QYServerUnregister(classes, sizeof(classes) / sizeof(classes[0]));                         \
    }
