// Event pumping for window tests: runs the toolkit's pending events until a condition holds.
#pragma once

#include <functional>

#include <wx/app.h>
#include <wx/time.h>
#include <wx/utils.h>

namespace quillet::test {

// Pumps events until `done` is true or `ms` milliseconds have passed; returns `done()`.
inline bool PumpUntil(const std::function<bool()>& done, int ms = 10000)
{
    const wxLongLong end = wxGetLocalTimeMillis() + ms;
    while (!done() && wxGetLocalTimeMillis() < end) {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
    }
    return done();
}

// Pumps whatever is pending for about `ms` milliseconds.
inline void PumpFor(int ms)
{
    PumpUntil([] { return false; }, ms);
}

} // namespace quillet::test
