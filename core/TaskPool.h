// A named pool of worker threads over a first-in-first-out queue of tasks.
//
// Ownership: a task that is not auto-delete belongs to whoever queued it and must outlive the pool's
// use of it. An auto-delete task belongs to the pool once added and is deleted exactly once, by the
// party that last lets go of it: the worker when its Run returns, or a cancel operation that took it
// from the queue. A task whose Cancel is executing is never deleted under it.
//
// The pool's shared state (queue, running list, workers) lives as long as the last worker that uses
// it, so a worker still inside Run when Stop gives up waiting finishes safely later, also after the
// pool object itself is gone.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "core/Task.h"

class CTaskPool {
public:
    // The most workers one pool runs; larger counts are cut to it.
    static constexpr unsigned MaxThreads = 64;
    // How long Stop waits for the workers to end.
    static constexpr int StopTimeoutMs = 10000;

    explicit CTaskPool(std::string name);
    // Stops the pool if its owner has not.
    virtual ~CTaskPool();
    CTaskPool(const CTaskPool&) = delete;
    CTaskPool& operator=(const CTaskPool&) = delete;

    // Starts `count` workers; worker i hands params[i] (0 when absent) to every Run. A started pool
    // is left as it is. Always true.
    bool Start(unsigned count, std::span<const uintptr_t> params = {});
    // Changes the number of workers. More: the missing workers start at once (the first new one
    // takes params[0], and so on). Fewer: a surplus worker ends after finishing its next task.
    // Raising the count again keeps a surplus worker that has not ended yet.
    void SetThreadCount(unsigned count, std::span<const uintptr_t> params = {});
    // Queues the task unless it is queued already (a running task may be queued again).
    void AddTask(CTask* task);
    // Called on a worker, outside the pool's lock, each time it has finished a task and finds none
    // queued and none running: the end of a burst of work. Exceptions from it are swallowed. Set it
    // before tasks are queued; an empty function removes it.
    void SetIdleHandler(std::function<void()> handler);
    // Takes the task from the queue when it is there, then calls its Cancel outside the pool's lock
    // (whether it was queued, running or neither: a task the pool does not hold must be the caller's
    // own, alive object), then deletes it when it is auto-delete and the pool no longer holds it.
    // A running task is not deleted here; its worker does that when Run returns. An exception from
    // Cancel reaches the caller.
    void CancelTask(CTask* task);
    // Empties the queue and calls Cancel on every task that was queued (in queue order) and then on
    // every running one (in start order); exceptions from Cancel are swallowed. Auto-delete tasks
    // taken from the queue are deleted; running ones are left to their workers.
    void CancelAll();
    // The same as CancelAll (which also deletes the auto-delete tasks it takes from the queue).
    void CancelAllAndDelete();
    // Cancels all tasks and ends the workers, waiting at most StopTimeoutMs for them. A worker still
    // inside Run after that is let go and ends by itself when Run returns. Nothing when not started.
    void Stop();

    const std::string& GetName() const { return m_name; }
    bool IsStarted() const;
    // The number of workers wanted.
    unsigned GetThreadCount() const;
    // The number of worker threads that have not ended yet (surplus ones included).
    unsigned GetLiveWorkerCount() const;
    size_t GetQueueLength() const;

    struct State;

private:
    void CancelQueuedAndRunning();

    std::string m_name;
    std::shared_ptr<State> m_state;
};
