/*
 * Turns a plug-in's progress calls into a percentage on the task and an event posted to the main
 * window. The older Begin, Progress, End and End2 forward to the third version with an empty event
 * id, so the counting is done in one place. Begin3 sets the total that later percentages are
 * divided by, so it has to come before Progress3. The two derived classes choose the message to
 * post and how the units done are stored.
 */
#include "devicesync/SyncProgressSinks.h"

#include <algorithm>

#include "core/MainWindow.h"
#include "devicesync/DeviceSyncTask.h"

CSyncProgressSinkBase::CSyncProgressSinkBase(CDeviceSyncTask* task, unsigned message, unsigned code)
    : m_task(task), m_message(message), m_code(code)
{
}

HRESULT CSyncProgressSinkBase::QueryInterface(const QYGUID& iid, void** object)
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

// The count starts at 0, so whoever creates a sink must take a reference before passing it on: a
// lone AddRef and Release pair on a new sink deletes it.
std::uint32_t CSyncProgressSinkBase::AddRef() { return ++m_refs; }

std::uint32_t CSyncProgressSinkBase::Release()
{
    // The new count is kept in a local because the members are gone after the delete.
    const std::uint32_t left = --m_refs;
    if (left == 0)
        delete this;
    return left;
}

double CSyncProgressSinkBase::Percent() const
{
    const std::uint64_t total = m_total.load();
    if (total == 0)
        return 0.0;
    return static_cast<double>(m_done.load()) / static_cast<double>(total) * 100.0;
}

void CSyncProgressSinkBase::PostEvent()
{
    PostToMainWindow(m_message, m_code, reinterpret_cast<LPARAM>(m_task));
}

HRESULT CSyncProgressSinkBase::Begin(std::uint32_t estimatedTicks) { return Begin3(QYGUID{}, estimatedTicks, nullptr); }

HRESULT CSyncProgressSinkBase::Progress(std::uint32_t ticks) { return Progress3(QYGUID{}, ticks, nullptr); }

HRESULT CSyncProgressSinkBase::End() { return End3(QYGUID{}, S_OK, nullptr); }

HRESULT CSyncProgressSinkBase::End2(HRESULT completion) { return End3(QYGUID{}, completion, nullptr); }

HRESULT CSyncProgressSinkBase::Begin3(const QYGUID&, std::uint64_t estimatedTicks, void*)
{
    m_total.store(estimatedTicks);
    m_done.store(0);
    if (m_task)
        m_task->SetPercent(0.0);
    PostEvent();
    return S_OK;
}

HRESULT CSyncProgressSinkBase::Progress3(const QYGUID&, std::uint64_t ticks, void*)
{
    OnProgress(ticks);
    PostEvent();
    return S_OK;
}

HRESULT CSyncProgressSinkBase::End3(const QYGUID&, HRESULT, void*)
{
    // Sets 100 directly instead of calling Percent(), so a step that began with a total of 0 also
    // ends at 100.
    if (m_task)
        m_task->SetPercent(100.0);
    PostEvent();
    return S_OK;
}

CTranscodeProgressHelper::CTranscodeProgressHelper(CDeviceSyncTask* task)
    : CSyncProgressSinkBase(task, WM_QLT_TRANSCODE_EVENT, NOTIFY_TRANSCODE_PROGRESS)
{
}

void CTranscodeProgressHelper::OnProgress(std::uint64_t ticks)
{
    // Capped at the total: with a total of 200, 250 ticks are stored as 200 and give 100 percent.
    // With a total of 0 the units done stay 0.
    m_done.store(std::min(ticks, m_total.load()));
    if (m_task) {
        m_task->SetBytesDone(m_done.load());
        m_task->SetPercent(Percent());
    }
}

CSyncProgressHelper::CSyncProgressHelper(CDeviceSyncTask* task)
    : CSyncProgressSinkBase(task, WM_QLT_SYNC_EVENT, NOTIFY_SYNC_PROGRESS)
{
}

void CSyncProgressHelper::OnProgress(std::uint64_t ticks)
{
    // Stored without a cap: 250 ticks of 200 give 125 percent.
    m_done.store(ticks);
    if (m_task)
        m_task->SetPercent(Percent());
}
