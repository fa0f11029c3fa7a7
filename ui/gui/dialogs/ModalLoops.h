// The loops of the window's thread that nest in the main loop and hold the code that started them
// until they end: modal dialogs and message boxes (seen through the toolkit's modal hook), the
// window's waits for background work (CBackgroundWaiter), and open menus (a popup menu's loop holds
// the handler that opened it, as the tool bar's drop-down menu holds the tool bar). A program told to
// end closes the menus, leaves the other loops one at a time from the innermost (only the running loop
// can be left), and closes its window once the last has returned to the main loop.
#pragma once

#include <functional>

class CModalLoops {
public:
    // Follows the toolkit's modal dialogs from now on (the main window does, while it exists); the
    // dialogs followed before are forgotten.
    static void Watch();
    static void Unwatch();
    // How many of the loops run.
    static int Depth();
    // Ends the innermost loop as its Cancel would: a dialog of the toolkit's own, a message box (which
    // runs the desktop's dialog loop and is no modal window of the toolkit's), or a wait.
    static void CancelInnermost();
    // Calls `then` once, when the next of the loops has ended (a later call replaces it).
    static void WhenOneEnds(std::function<void()> then);

    // Closes every menu open on the screen (popup menus, the menu bar's, the tray's) as Escape does;
    // false when none was open. A popup menu's loop returns once the step of the loop that runs now is
    // over: see InNestedLoop.
    static bool CloseMenus();
    // True while a loop of the window's thread runs inside the main loop's step that runs now (a
    // popup menu's, a dialog's, a wait's, or any other that the toolkit runs): what the main loop
    // holds must not be destroyed then.
    static bool InNestedLoop();
    // Calls `then` once, from a later step of whichever loop runs then (never the step that runs now),
    // `delayMs` from now at the earliest.
    static void OnLaterStep(std::function<void()> then, unsigned delayMs = 10);

    // A wait's loop, counted for as long as the object lives; `cancel` asks the wait to end.
    class CWait {
    public:
        explicit CWait(std::function<void()> cancel);
        ~CWait();
        CWait(const CWait&) = delete;
        CWait& operator=(const CWait&) = delete;
    };
};
