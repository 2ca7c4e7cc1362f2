#pragma once
// The leak check of the address-sanitizer build, for a process that ends with _exit: exit handlers,
// where the checker normally runs, never run then. Elsewhere it does nothing.

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZORVAT_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZORVAT_LEAK_CHECKED 1
#endif

#if defined(ZORVAT_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace zorvat {

// Reports any leak and ends the process with the sanitizer's failure status if it finds one; runs
// at most once per process.
inline void checkLeaksBeforeExit() {
#if defined(ZORVAT_LEAK_CHECKED)
  __lsan_do_leak_check();
#endif
}

}  // namespace zorvat
