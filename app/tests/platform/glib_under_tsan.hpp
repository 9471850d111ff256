// Test support: GLib and GIO take their own futex-based locks, which ThreadSanitizer cannot
// see, so it reports races inside them that are none. Their frames are suppressed for the
// programs that run the media-session thread. Weak, as several files of one test program
// include it.
#pragma once

extern "C" __attribute__((weak)) const char* __tsan_default_suppressions() {
  return "race:libglib-2.0.so\n"
         "race:libgio-2.0.so\n"
         "race:libgobject-2.0.so\n";
}
