// Leaks inside the X, EGL, Mesa and D-Bus libraries that SDL loads; none of them is ours,
// and none grows with use.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libX11.so\n"
         "leak:libxcb.so\n"
         "leak:libEGL_mesa.so\n"
         "leak:libgallium\n"
         "leak:swrast_dri.so\n"
         "leak:libdbus-1.so\n"
         "leak:libfontconfig.so\n";
}
