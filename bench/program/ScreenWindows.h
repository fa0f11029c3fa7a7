// The program's windows on the display, seen and driven from outside its process as a person meets
// them: the top-level windows a process shows (by the kind its toolkit names), where they are, clicks
// made as the pointer makes them (the X server's test extension, no helper process in between), and
// the moments its windows are shown and hidden, read from the server's own notices as they come.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <vector>

#include "bench/BenchProcess.h"

struct _XDisplay;

namespace quillet::bench {

class ScreenWindows {
public:
    using Id = unsigned long; // an X window
    // The window kinds of a menu a menu bar or a right click opens.
    static const std::vector<const char*>& MenuKinds();

    // Opens the display of $DISPLAY and asks for its notices of top-level windows shown and hidden.
    ScreenWindows();
    ~ScreenWindows();
    ScreenWindows(const ScreenWindows&) = delete;
    ScreenWindows& operator=(const ScreenWindows&) = delete;
    bool IsOpen() const { return m_display != nullptr; }

    // A mapped top-level window of the process whose window type is one of `kinds`
    // ("_NET_WM_WINDOW_TYPE_NORMAL", ...); 0 when none.
    Id Find(pid_t pid, const std::vector<const char*>& kinds);
    // Where the window's top left corner is on the screen.
    bool Origin(Id window, int& x, int& y);
    // The pointer moved to `x`,`y` of the screen and its first button pressed and let go there; the
    // server has the input when this returns.
    void Click(int x, int y);
    // The pointer moved to `x`,`y` of the screen, no button pressed.
    void MovePointer(int x, int y);
    // What the screen shows in the rectangle of `width` x `height` pixels at `x`,`y`: its pixels as the
    // server holds them, one 32-bit word each (0x00RRGGBB on a true-colour screen), row by row; empty
    // when the rectangle is not wholly on the screen. Two pictures are equal when the screen showed the
    // same there.
    std::vector<uint32_t> Picture(int x, int y, int width, int height);

    // A top-level window of a process shown or hidden, and when this process read the server's notice.
    struct Change {
        Id window = 0;
        bool shown = false;
        Clock::time_point at;
    };
    // The display's connection, readable when notices came (to wait for them with poll).
    int Descriptor() const;
    // The windows of the process of one of `kinds` shown or hidden since the last call, oldest first
    // (the others' notices are dropped).
    std::vector<Change> Changes(pid_t pid, const std::vector<const char*>& kinds);

private:
    long Cardinal(Id window, const char* property, Id type);
    bool IsOf(Id window, pid_t pid, const std::vector<const char*>& kinds);

    _XDisplay* m_display;
};

} // namespace quillet::bench
