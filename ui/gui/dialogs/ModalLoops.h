// The loops of the window's thread that nest in the main loop and hold the code that started them
// until they end: modal dialogs and message boxes (seen through the toolkit's modal hook) and the
// window's waits for background work (CBackgroundWaiter). A program told to end leaves them one at a
// time from the innermost (only the running loop can be left), and closes once the last has returned.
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

    // A wait's loop, counted for as long as the object lives; `cancel` asks the wait to end.
    class CWait {
    public:
        explicit CWait(std::function<void()> cancel);
        ~CWait();
        CWait(const CWait&) = delete;
        CWait& operator=(const CWait&) = delete;
    };
};
