// A progress sink for plug-in tests: records every call as a line ("Begin 0", "Progress 12", "End")
// and answers all three progress interfaces. A plug-in may keep its last sink: make it with New()
// so it lives as long as its last reference.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "Plugins/Contract/SyncContract.h"

class CProgressRecorder final : public IQYProgress3 {
public:
    static CQYPtr<CProgressRecorder> New() { return CQYPtr<CProgressRecorder>(new CProgressRecorder()); }

    HRESULT QueryInterface(const QYGUID& iid, void** object) override
    {
        if (!object)
            return E_INVALIDARG;
        if (iid == IID_IQYUnknown || iid == IID_IQYProgress || iid == IID_IQYProgress2 || iid == IID_IQYProgress3) {
            *object = static_cast<IQYProgress3*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    std::uint32_t AddRef() override { return ++m_refs; }
    std::uint32_t Release() override
    {
        std::uint32_t n = --m_refs;
        if (n == 0)
            delete this;
        return n;
    }

    HRESULT Begin(std::uint32_t ticks) override { return Add("Begin " + std::to_string(ticks)); }
    HRESULT Progress(std::uint32_t ticks) override { return Add("Progress " + std::to_string(ticks)); }
    HRESULT End() override { return Add("End"); }
    HRESULT End2(HRESULT) override { return Add("End"); }
    HRESULT Begin3(const QYGUID&, std::uint64_t ticks, void*) override { return Add("Begin " + std::to_string(ticks)); }
    HRESULT Progress3(const QYGUID&, std::uint64_t ticks, void*) override { return Add("Progress " + std::to_string(ticks)); }
    HRESULT End3(const QYGUID&, HRESULT, void*) override { return Add("End"); }

    std::vector<std::string> Calls() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_calls;
    }

private:
    CProgressRecorder() = default;
    HRESULT Add(std::string call)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_calls.push_back(std::move(call));
        return S_OK;
    }

    mutable std::mutex m_lock;
    std::vector<std::string> m_calls;
    std::atomic<std::uint32_t> m_refs{0};
};
