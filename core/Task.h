// A unit of work for a task pool (core/TaskPool.h).
#pragma once

#include <cstdint>

class CTask {
public:
    CTask() = default;
    virtual ~CTask() = default;
    CTask(const CTask&) = delete;
    CTask& operator=(const CTask&) = delete;

    // The work, on a pool worker; `param` is the worker's own parameter (0 unless the pool's owner
    // gave per-thread parameters).
    virtual void Run(uintptr_t param) = 0;
    // Stop for good. Called by the pool's cancel operations on the cancelling thread, possibly while
    // Run executes on a worker: every task must make the two safe against each other.
    virtual void Cancel() = 0;
    // Stop so that the task can be resumed later (transfers use it to pause). The pool never calls it.
    virtual void Suspend() = 0;

    // An auto-delete task belongs to the pool once it is added: the pool deletes it exactly once, when
    // it has finished running or was cancelled while queued. Set it before the task is added.
    bool IsAutoDelete() const { return m_bAutoDelete; }
    void SetAutoDelete(bool autoDelete) { m_bAutoDelete = autoDelete; }

protected:
    bool m_bAutoDelete = false;
};
