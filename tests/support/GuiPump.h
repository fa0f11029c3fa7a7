// Event pumping for window tests: runs the toolkit's pending events until a condition holds.
#pragma once

#include <functional>

#include <wx/app.h>
#include <wx/time.h>
#include <wx/utils.h>

#include "support/TestEnvironment.h"

namespace quillet::test {

// Pumps events until `done` is true or `ms` milliseconds (scaled by TimeFactor()) have passed;
// returns whether `done` was. The default bound is generous: a wait ends as soon as its event is
// there. The answer is the look that ended the wait, never a second one: a condition that looks at
// the screen (the windows a tool lists) may see a thing once and miss it the next time.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 30000)
{
    const wxLongLong end = wxGetLocalTimeMillis() + ScaledMs(ms);
    for (;;) {
        if (done())
            return true;
        if (wxGetLocalTimeMillis() >= end)
            return false;
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
}

// Pumps whatever is pending for about `ms` milliseconds (not scaled). Only for a test that shows
// nothing happens in a given time, or that runs something at a given moment: a wait for an event
// is PumpUntil.
inline void PumpFor(int ms)
{
    const wxLongLong end = wxGetLocalTimeMillis() + ms;
    while (wxGetLocalTimeMillis() < end) {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
}

} // namespace quillet::test
