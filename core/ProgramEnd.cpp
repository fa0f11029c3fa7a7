#include "core/ProgramEnd.h"

#include <atomic>

namespace {

std::atomic<bool> g_endRequested{false};

} // namespace

void RequestProgramEnd() { g_endRequested.store(true); }

bool IsProgramEndRequested() { return g_endRequested.load(); }

void ResetProgramEndForTests() { g_endRequested.store(false); }
