// QUILLET_SANITIZED is defined in a build with AddressSanitizer, ThreadSanitizer or MemorySanitizer
// (GCC or Clang), whose runtime keeps its own watch over memory and signals.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILLET_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define QUILLET_SANITIZED 1
#endif
#endif
