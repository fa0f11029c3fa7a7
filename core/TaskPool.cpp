#include "core/TaskPool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <list>
#include <mutex>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

// A task whose Run is executing (or has just returned while a canceller still holds it).
struct RunEntry {
    CTask* task;
    bool autoDelete;
    int pins = 0;          // cancellers currently calling its Cancel
    bool finished = false; // Run has returned
};

// One worker thread. Written under the pool's lock, except `thread`, which only the pool's owner
// side touches (also under the lock, or after the worker is out of every list).
struct Worker {
    std::thread thread;
    unsigned index = 0;
    uintptr_t param = 0;
    bool quit = false;  // the pool is stopping: end at the next wait
    bool ended = false; // out of its loop; touches nothing of the pool any more
};

} // namespace

struct CTaskPool::State {
    mutable std::mutex lock;
    std::condition_variable wake;  // a task was queued, or workers are to quit
    std::condition_variable ended; // a worker ended
    std::deque<CTask*> queue;
    std::list<RunEntry> running;   // in start order
    std::function<void()> idle;    // called when a burst of tasks is over
    unsigned deleting = 0;         // tasks a worker is deleting outside the lock
    unsigned threadCount = 0;
    bool started = false;
    std::vector<std::shared_ptr<Worker>> slots = std::vector<std::shared_ptr<Worker>>(MaxThreads);
    std::vector<std::shared_ptr<Worker>> retired; // surplus workers that left their slot

    // True while the queue or the running list still refers to the task. Under the lock.
    bool Holds(const CTask* task) const
    {
        if (std::find(queue.begin(), queue.end(), task) != queue.end())
            return true;
        return std::any_of(running.begin(), running.end(),
                           [task](const RunEntry& e) { return e.task == task; });
    }

    // Drops a canceller's hold on a running entry. Returns the task when this made the pool let go
    // of an auto-delete task, which the caller then deletes outside the lock. Under the lock.
    CTask* Unpin(std::list<RunEntry>::iterator it)
    {
        if (--it->pins > 0 || !it->finished)
            return nullptr;
        CTask* task = it->task;
        bool autoDelete = it->autoDelete;
        running.erase(it);
        return autoDelete && !Holds(task) ? task : nullptr;
    }

    void CreateWorker(unsigned index, uintptr_t param, const std::shared_ptr<State>& self);
};

namespace {

void WorkerLoop(std::shared_ptr<CTaskPool::State> state, std::shared_ptr<Worker> self)
{
    auto s = state; // keeps the shared state alive until after the lock below is released
    std::unique_lock lk(s->lock);
    for (;;) {
        s->wake.wait(lk, [&] { return self->quit || !s->queue.empty(); });
        if (self->quit)
            break;
        CTask* task = s->queue.front();
        s->queue.pop_front();
        auto entry = s->running.insert(s->running.end(), RunEntry{task, task->IsAutoDelete()});
        lk.unlock();

        try {
            task->Run(self->param);
        } catch (...) {
            // A task reports its own failures; the worker goes on with the next one.
        }

        lk.lock();
        entry->finished = true;
        CTask* toDelete = nullptr;
        if (entry->pins == 0) {
            bool autoDelete = entry->autoDelete;
            s->running.erase(entry);
            if (autoDelete && !s->Holds(task))
                toDelete = task;
        } // else the last canceller still inside Cancel removes it
        bool surplus = !self->quit && self->index >= s->threadCount;
        if (surplus) {
            s->slots[self->index].reset();
            s->retired.push_back(self);
        }
        if (toDelete) {
            ++s->deleting;
            lk.unlock();
            delete toDelete;
            lk.lock();
            --s->deleting;
        }
        // The last task of a burst: nothing queued, nothing running (this worker's task is out of the
        // list unless a canceller still holds it, and then the canceller's end is not a task's end),
        // and no other worker still deleting one: the worker that lets go of the burst's last task calls.
        if (s->idle && s->queue.empty() && s->running.empty() && s->deleting == 0) {
            std::function<void()> idle = s->idle;
            lk.unlock();
            try {
                idle();
            } catch (...) {
                // The handler reports its own failures.
            }
            lk.lock();
        }
        if (surplus)
            break;
    }
    self->ended = true;
    s->ended.notify_all();
}

} // namespace

void CTaskPool::State::CreateWorker(unsigned index, uintptr_t param, const std::shared_ptr<State>& self)
{
    auto worker = std::make_shared<Worker>();
    worker->index = index;
    worker->param = param;
    slots[index] = worker;
    worker->thread = std::thread(WorkerLoop, self, worker);
}

CTaskPool::CTaskPool(std::string name) : m_name(std::move(name)), m_state(std::make_shared<State>()) {}

CTaskPool::~CTaskPool()
{
    Stop();
    std::vector<std::shared_ptr<Worker>> retired;
    {
        std::lock_guard lk(m_state->lock);
        retired.swap(m_state->retired);
    }
    for (auto& w : retired)
        if (w->thread.joinable())
            w->thread.join(); // a retired worker has left its loop or is about to
}

bool CTaskPool::Start(unsigned count, std::span<const uintptr_t> params)
{
    std::lock_guard lk(m_state->lock);
    if (m_state->started)
        return true;
    count = std::min(count, MaxThreads);
    m_state->started = true;
    m_state->threadCount = count;
    for (unsigned i = 0; i < count; ++i)
        m_state->CreateWorker(i, i < params.size() ? params[i] : 0, m_state);
    return true;
}

void CTaskPool::SetThreadCount(unsigned count, std::span<const uintptr_t> params)
{
    std::vector<std::shared_ptr<Worker>> ended;
    {
        std::lock_guard lk(m_state->lock);
        count = std::min(count, MaxThreads);
        unsigned old = m_state->threadCount;
        if (m_state->started) {
            // A surplus worker that has not ended yet still holds its slot and simply stays.
            for (unsigned i = old; i < count; ++i)
                if (!m_state->slots[i])
                    m_state->CreateWorker(i, i - old < params.size() ? params[i - old] : 0, m_state);
        }
        m_state->threadCount = count;
        auto& retired = m_state->retired;
        auto split = std::partition(retired.begin(), retired.end(), [](auto& w) { return !w->ended; });
        ended.assign(split, retired.end());
        retired.erase(split, retired.end());
    }
    for (auto& w : ended)
        w->thread.join();
}

void CTaskPool::SetIdleHandler(std::function<void()> handler)
{
    std::lock_guard lk(m_state->lock);
    m_state->idle = std::move(handler);
}

void CTaskPool::AddTask(CTask* task)
{
    if (!task)
        return;
    {
        std::lock_guard lk(m_state->lock);
        auto& q = m_state->queue;
        if (std::find(q.begin(), q.end(), task) != q.end())
            return;
        q.push_back(task);
    }
    m_state->wake.notify_one();
}

void CTaskPool::CancelTask(CTask* task)
{
    if (!task)
        return;
    State& s = *m_state;
    std::vector<std::list<RunEntry>::iterator> pinned;
    CTask* owned = nullptr; // taken from the queue while no worker runs it: ours to delete
    bool autoDelete = false;
    {
        std::lock_guard lk(s.lock);
        auto q = std::find(s.queue.begin(), s.queue.end(), task);
        bool queued = q != s.queue.end();
        if (queued) {
            autoDelete = task->IsAutoDelete();
            s.queue.erase(q);
        }
        for (auto it = s.running.begin(); it != s.running.end(); ++it)
            if (it->task == task && !it->finished) {
                ++it->pins;
                pinned.push_back(it);
            }
        if (queued && autoDelete && !s.Holds(task))
            owned = task;
    }

    std::exception_ptr error;
    try {
        task->Cancel();
    } catch (...) {
        error = std::current_exception();
    }

    CTask* toDelete = owned;
    {
        std::lock_guard lk(s.lock);
        for (auto it : pinned)
            if (CTask* t = s.Unpin(it))
                toDelete = t;
        // A task taken from the queue while it was also running is let go with the last unpin above
        // or by its worker.
    }
    delete toDelete;
    if (error)
        std::rethrow_exception(error);
}

void CTaskPool::CancelQueuedAndRunning()
{
    State& s = *m_state;
    std::vector<CTask*> queued;
    std::vector<std::list<RunEntry>::iterator> pinned;
    std::unordered_set<CTask*> toDelete;
    {
        std::lock_guard lk(s.lock);
        if (!s.started)
            return;
        queued.assign(s.queue.begin(), s.queue.end());
        s.queue.clear();
        for (CTask* t : queued)
            if (t->IsAutoDelete() && !s.Holds(t))
                toDelete.insert(t);
        for (auto it = s.running.begin(); it != s.running.end(); ++it)
            if (!it->finished) {
                ++it->pins;
                pinned.push_back(it);
            }
    }

    auto cancel = [](CTask* t) {
        try {
            t->Cancel();
        } catch (...) {
        }
    };
    for (CTask* t : queued)
        cancel(t);
    for (auto it : pinned)
        cancel(it->task);

    {
        std::lock_guard lk(s.lock);
        for (auto it : pinned)
            if (CTask* t = s.Unpin(it))
                toDelete.insert(t);
    }
    for (CTask* t : toDelete)
        delete t;
}

void CTaskPool::CancelAll()
{
    CancelQueuedAndRunning();
}

void CTaskPool::CancelAllAndDelete()
{
    CancelQueuedAndRunning();
}

void CTaskPool::Stop()
{
    State& s = *m_state;
    {
        std::lock_guard lk(s.lock);
        if (!s.started)
            return;
    }
    CancelQueuedAndRunning();

    std::vector<std::shared_ptr<Worker>> workers;
    {
        std::unique_lock lk(s.lock);
        s.started = false;
        s.threadCount = 0;
        for (auto& slot : s.slots)
            if (slot)
                workers.push_back(std::move(slot));
        for (auto& w : s.retired)
            workers.push_back(std::move(w));
        s.retired.clear();
        for (auto& w : workers)
            w->quit = true;
        s.wake.notify_all();
        s.ended.wait_for(lk, std::chrono::milliseconds(StopTimeoutMs), [&] {
            return std::all_of(workers.begin(), workers.end(), [](auto& w) { return w->ended; });
        });
        for (auto& w : workers)
            if (!w->ended)
                w->thread.detach(); // still inside Run: it ends by itself and keeps the state alive
    }
    for (auto& w : workers)
        if (w->thread.joinable())
            w->thread.join();
}

bool CTaskPool::IsStarted() const
{
    std::lock_guard lk(m_state->lock);
    return m_state->started;
}

unsigned CTaskPool::GetThreadCount() const
{
    std::lock_guard lk(m_state->lock);
    return m_state->threadCount;
}

unsigned CTaskPool::GetLiveWorkerCount() const
{
    std::lock_guard lk(m_state->lock);
    unsigned n = 0;
    for (auto& w : m_state->slots)
        n += w && !w->ended;
    for (auto& w : m_state->retired)
        n += !w->ended;
    return n;
}

size_t CTaskPool::GetQueueLength() const
{
    std::lock_guard lk(m_state->lock);
    return m_state->queue.size();
}
