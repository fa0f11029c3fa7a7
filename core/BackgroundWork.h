// Work that must never hold the thread that asks for it, above all the window's thread waiting for a
// server: network requests either run on a background worker and nobody waits for them
// (RunInBackground: a usage statistic, an error report), or the caller needs their answer and waits
// in a way that leaves the window serving the user (WaitForBackgroundWork).
//
//   RunInBackground([body](const std::atomic<bool>& cancel) { HTTPPost(..., &cancel); });
//   WaitForBackgroundWork("Contacting the service...", [&](const std::atomic<bool>& cancel) {
//       answer = HttpPerform(request with cancel);     // exceptions reach the caller
//   });
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>

// A piece of work; it ends early (by throwing or returning) once `cancel` is set.
using BackgroundJob = std::function<void(const std::atomic<bool>& cancel)>;

// Queues the job on the program's background workers and returns at once. The job reports its own
// failures (what escapes it is dropped). Jobs run first in, first out, two at a time.
void RunInBackground(BackgroundJob job);
// Cancels every running job, drops the queued ones and waits (a bounded while) for the workers; the
// program calls it on its way out. A later RunInBackground starts the workers again.
void StopBackgroundWork();

// How the window waits: runs a job for a thread that needs its answer. The program's window installs
// one that, on the window's thread, runs the job on a thread of its own and keeps the window's events
// going meanwhile, with a box that shows the wait and lets the user cancel it.
class IBackgroundWaiter {
public:
    virtual ~IBackgroundWaiter() = default;
    // Runs the job (on any thread) and returns when it has ended; rethrows what escaped it.
    virtual void Wait(const std::string& what, const BackgroundJob& job) = 0;
};
void SetBackgroundWaiter(std::shared_ptr<IBackgroundWaiter> waiter);
std::shared_ptr<IBackgroundWaiter> GetBackgroundWaiter();

// Runs the job through the installed waiter; without one, on the calling thread (never cancelled).
// `what` says what is waited for ("Contacting 127.0.0.1...").
void WaitForBackgroundWork(const std::string& what, const BackgroundJob& job);
