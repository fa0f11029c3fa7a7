// The window tests' application object: wx's own, except that a test may handle the exceptions
// that window handlers let through to the event loop, as the program's application does.
#pragma once

#include <functional>

namespace quillet::test {

// Called by the application's OnExceptionInMainLoop inside the toolkit's catch block; its answer
// says whether the loop goes on. Empty (the default): wx's own handling.
void SetMainLoopExceptionHandler(std::function<bool()> handler);

} // namespace quillet::test
