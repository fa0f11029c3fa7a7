/*
 * Runs jobs on a pool of two workers, started by the first request, or through the installed
 * waiter when the caller needs the answer. A pooled job learns of a cancel through the atomic flag
 * in its task.
 */
#include "core/BackgroundWork.h"

#include <mutex>

#include "core/TaskPool.h"

namespace {

constexpr unsigned kWorkers = 2;

class CBackgroundTask : public CTask {
public:
    explicit CBackgroundTask(BackgroundJob job) : m_job(std::move(job)) { SetAutoDelete(true); }
    void Run(uintptr_t) override
    {
        if (m_cancel.load())
            return;
        try {
            m_job(m_cancel);
        } catch (...) {
            // a job reports its own failures
        }
    }
    void Cancel() override { m_cancel = true; }
    void Suspend() override { m_cancel = true; }

private:
    BackgroundJob m_job;
    std::atomic<bool> m_cancel{false};
};

std::mutex g_lock;
std::shared_ptr<IBackgroundWaiter> g_waiter;

CTaskPool& Pool()
{
    static CTaskPool pool("Background");
    return pool;
}

} // namespace

void RunInBackground(BackgroundJob job)
{
    if (!job)
        return;
    CTaskPool& pool = Pool();
    // Held over the check and the start, so that two first callers cannot both start the pool.
    std::lock_guard lk(g_lock);
    if (!pool.IsStarted())
        pool.Start(kWorkers);
    pool.AddTask(new CBackgroundTask(std::move(job)));
}

void StopBackgroundWork()
{
    std::lock_guard lk(g_lock);
    Pool().Stop();
}

void SetBackgroundWaiter(std::shared_ptr<IBackgroundWaiter> waiter)
{
    std::lock_guard lk(g_lock);
    g_waiter = std::move(waiter);
}

std::shared_ptr<IBackgroundWaiter> GetBackgroundWaiter()
{
    std::lock_guard lk(g_lock);
    return g_waiter;
}

void WaitForBackgroundWork(const std::string& what, const BackgroundJob& job)
{
    // The local copy keeps the waiter alive during Wait even if another thread replaces it. g_lock
    // is free again by then, so the job may itself queue work.
    if (std::shared_ptr<IBackgroundWaiter> waiter = GetBackgroundWaiter()) {
        waiter->Wait(what, job);
        return;
    }
    const std::atomic<bool> never{false};
    job(never);
}
