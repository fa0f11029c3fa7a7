// The object model of the component layer: reference-counted objects reached through interfaces
// (abstract classes whose virtual functions are the interface's methods, in the declared order).
// Every interface derives from IQYUnknown. The creator of an object owns one reference; whoever is
// handed a pointer through an [out] argument owns one more and releases it. CQYPtr holds one
// reference for the program's own code.
#pragma once

#include <cstdint>
#include <utility>

#include "Plugins/Contract/QYGuid.h"
#include "Plugins/Contract/QYResult.h"

// {00000000-0000-0000-C000-000000000046}
inline constexpr QYGUID IID_IQYUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
// {00000001-0000-0000-C000-000000000046}
inline constexpr QYGUID IID_IQYClassFactory = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Methods 0-2 of every interface.
class IQYUnknown {
public:
    // A null `object` gives E_INVALIDARG (E_POINTER in some objects); an interface the object does not
    // offer gives E_NOINTERFACE and a null *object; else the interface with a reference added.
    virtual HRESULT QueryInterface(const QYGUID& iid, void** object) = 0;
    // Return the new count (for diagnostics only).
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;

protected:
    ~IQYUnknown() = default;
};

// A module's class factory (DllGetClassObject hands one out).
class IQYClassFactory : public IQYUnknown {
public:
    // `outer` must be null (no aggregation). Creates a new object and asks it for `iid`.
    virtual HRESULT CreateInstance(IQYUnknown* outer, const QYGUID& iid, void** object) = 0;
    // Keeps the module loaded (true) or lets it go again (false).
    virtual HRESULT LockServer(bool lock) = 0;

protected:
    ~IQYClassFactory() = default;
};

// One reference to an object, released at the end of its life.
template <class T>
class CQYPtr {
public:
    CQYPtr() = default;
    // Takes a new reference to `p`.
    explicit CQYPtr(T* p) : m_p(p) { if (m_p) m_p->AddRef(); }
    CQYPtr(const CQYPtr& other) : CQYPtr(other.m_p) {}
    CQYPtr(CQYPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ~CQYPtr() { Reset(); }
    CQYPtr& operator=(CQYPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }

    // Adopts a pointer whose reference the caller already owns (as an [out] argument gives it).
    static CQYPtr Attach(T* p)
    {
        CQYPtr ptr;
        ptr.m_p = p;
        return ptr;
    }
    void Reset()
    {
        if (m_p)
            std::exchange(m_p, nullptr)->Release();
    }
    // For [out] arguments: releases what is held, then lends the slot.
    T** Receive()
    {
        Reset();
        return &m_p;
    }
    void** ReceiveVoid() { return reinterpret_cast<void**>(Receive()); }
    // Hands the reference to the caller.
    T* Detach() { return std::exchange(m_p, nullptr); }

    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};
