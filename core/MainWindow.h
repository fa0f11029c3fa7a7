// The engine's way to the main window. Background work never touches a window: it posts or sends a
// message (core/MainWindowMessages.h) through the sink that the main frame installs. Without a sink
// (no window yet, tests, shutdown) nothing is delivered and the calls return 0.
#pragma once

#include <memory>

#include "core/MainWindowMessages.h"

class IMainWindowSink {
public:
    virtual ~IMainWindowSink() = default;
    // Queues the message for the user-interface thread and returns at once; true when it was queued.
    virtual bool Post(unsigned message, WPARAM wParam, LPARAM lParam) = 0;
    // Delivers the message and returns the handler's result. From another thread it blocks until
    // the user-interface thread has handled it; on the user-interface thread it handles it directly.
    // A sink that is being taken down must release blocked senders (with 0) rather than leave them
    // waiting for a handler that will never run.
    virtual LRESULT Send(unsigned message, WPARAM wParam, LPARAM lParam) = 0;
};

// Installs the sink (null removes it). Safe from any thread. A call already under way keeps the
// sink it started with alive until it returns, so a removed sink must stay usable on its own (it
// then posts nothing and releases senders).
void SetMainWindowSink(std::shared_ptr<IMainWindowSink> sink);
std::shared_ptr<IMainWindowSink> GetMainWindowSink();

// Posts to the main window: non-zero when the message was queued, 0 when there is no sink or the
// post failed. Safe from any thread.
LRESULT PostToMainWindow(unsigned message, WPARAM wParam, LPARAM lParam);
// Sends to the main window and returns the handler's result, or 0 when there is no sink.
LRESULT SendToMainWindow(unsigned message, WPARAM wParam, LPARAM lParam);
