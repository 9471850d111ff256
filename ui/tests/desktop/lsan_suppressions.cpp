// Leaks inside the X, EGL, Mesa and D-Bus libraries that SDL loads; none of them is ours,
// and none grows with use.
#include <dlfcn.h>

#include <initializer_list>

// Mesa's X11 path also leaves small blocks whose stacks end inside the driver without
// frame pointers, so no suppression can match them. The desktop tests therefore run
// without the leak check; the headless renderer tests keep it for our own GL code.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

extern "C" const char* __lsan_default_suppressions() {
  return "leak:libX11.so\n"
         "leak:libxcb.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libgallium\n"
         "leak:swrast_dri.so\n"
         "leak:libdbus-1.so\n"
         "leak:libfontconfig.so\n";
}

namespace {
// EGL unloads Mesa's driver when SDL shuts video down; the leak checker could then no
// longer say whose allocations those are. Keeping them loaded lets the lines above match.
const bool kept_loaded = [] {
  for (const char* name : {"libEGL_mesa.so.0", "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so"}) {
    if (void* lib = dlopen(name, RTLD_LAZY | RTLD_NODELETE)) dlclose(lib);
  }
  return true;
}();
} // namespace
