// The progress sinks a sync task hands to its plug-in: one for the transcode step, one for the copy
// step. Each keeps the total and the units done, writes the percentage into the task and posts a
// progress event to the main window (never sends: a plug-in's thread never waits on the window).
// Both answer the three versions of the contract's progress interface.
#pragma once

#include <atomic>
#include <cstdint>

#include "Plugins/Contract/SyncContract.h"

class CDeviceSyncTask;

class CSyncProgressSinkBase : public IQYProgress3 {
public:
    HRESULT QueryInterface(const QYGUID& iid, void** object) override;
    std::uint32_t AddRef() override;
    std::uint32_t Release() override;

    HRESULT Begin(std::uint32_t estimatedTicks) override;
    HRESULT Progress(std::uint32_t ticks) override;
    HRESULT End() override;
    HRESULT End2(HRESULT completion) override;
    HRESULT Begin3(const QYGUID& eventId, std::uint64_t estimatedTicks, void* context) override;
    HRESULT Progress3(const QYGUID& eventId, std::uint64_t ticks, void* context) override;
    HRESULT End3(const QYGUID& eventId, HRESULT completion, void* context) override;

    std::uint64_t GetTotal() const { return m_total.load(); }
    std::uint64_t GetDone() const { return m_done.load(); }

protected:
    CSyncProgressSinkBase(CDeviceSyncTask* task, unsigned message, unsigned code);
    virtual ~CSyncProgressSinkBase() = default;
    // The units done are `ticks`: the task's percent (and, for a transcode, its units done) follow.
    virtual void OnProgress(std::uint64_t ticks) = 0;
    // done / total x 100; 0 while the total is 0 (a plug-in that began with an unknown total).
    double Percent() const;
    void PostEvent();

    CDeviceSyncTask* m_task;
    std::atomic<std::uint64_t> m_total{0};
    std::atomic<std::uint64_t> m_done{0};

private:
    std::atomic<std::uint32_t> m_refs{0};
    unsigned m_message, m_code;
};

// Transcode: the units done never pass the total; the task's units done follow them.
class CTranscodeProgressHelper : public CSyncProgressSinkBase {
public:
    explicit CTranscodeProgressHelper(CDeviceSyncTask* task);

protected:
    void OnProgress(std::uint64_t ticks) override;
};

// Copy: the units done may pass the total (the percent then passes 100; the list draws a full bar).
class CSyncProgressHelper : public CSyncProgressSinkBase {
public:
    explicit CSyncProgressHelper(CDeviceSyncTask* task);

protected:
    void OnProgress(std::uint64_t ticks) override;
};
