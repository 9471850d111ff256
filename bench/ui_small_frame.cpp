// What a frame that changes a tiny box costs the renderer and the read-back: three bars
// in a 14 px square over a 1600 x 1000 frame kept from the last (EGL surfaceless; llvmpipe
// without a GPU), drawn with draw_changes and read into a window-sized buffer the way the
// window's shared-memory put reads it (BGRA, rows downwards, at the box's place). Frames
// come `--gap-ms` apart (18 unless set) as an animation's do: the figures are mostly what
// a cold cache costs after the pause, several times what back-to-back frames cost.
// Prints the CPU per frame of the drawing thread (draw_changes; the read) and of the
// process (with llvmpipe's threads; one, as the program has, unless LP_NUM_THREADS says).
// Options: --frames=N (400), --gap-ms=N.
#include <ui/render/renderer.hpp>
#include <ui/scene.hpp>

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {
double cpu(clockid_t id) {
  timespec t{};
  clock_gettime(id, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}
ui::Quad quad(float x, float y, float w, float h, ui::Hsla color) {
  ui::Quad q;
  q.bounds = {{x, y}, {w, h}};
  q.background = color;
  q.content_mask.bounds = {{0, 0}, {1600, 1000}};
  return q;
}
void scene_for(ui::Scene& scene, int frame) {
  scene.clear();
  scene.insert(quad(0, 0, 1600, 1000, ui::Hsla{0, 0, 1, 1}));
  scene.insert(quad(100, 900, 1400, 80, ui::Hsla{0.6f, 0.2f, 0.9f, 1}));
  for (int i = 0; i < 3; ++i) {
    const float h = 2 + static_cast<float>((frame * (i + 3)) % 12);
    scene.insert(quad(400 + 5 * i, 920 + 14 - h, 4, h, ui::Hsla{0.6f, 0.8f, 0.4f, 1}));
  }
}
} // namespace

int main(int argc, char** argv) {
  int frames = 400;
  int gap_ms = 18;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--frames=", 9) == 0) frames = std::max(101, std::atoi(argv[i] + 9));
    if (std::strncmp(argv[i], "--gap-ms=", 9) == 0) gap_ms = std::max(0, std::atoi(argv[i] + 9));
  }
  // The program's own rasterizer threads, unless the caller sets them.
  setenv("LP_NUM_THREADS", "1", /*overwrite=*/0);
  auto get_platform_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display =
      get_platform_display
          ? get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr)
          : EGL_NO_DISPLAY;
  EGLint major = 0, minor = 0;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor) ||
      !eglBindAPI(EGL_OPENGL_ES_API)) {
    std::fprintf(stderr, "ui_small_frame_bench: no surfaceless EGL display\n");
    return 1;
  }
  const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0,
                               EGL_NONE};
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
  GLuint fb = 0, rb = 0;
  glGenFramebuffers(1, &fb);
  glGenRenderbuffers(1, &rb);
  glBindFramebuffer(GL_FRAMEBUFFER, fb);
  glBindRenderbuffer(GL_RENDERBUFFER, rb);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, 1600, 1000);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, rb);
  auto renderer = ui::Renderer::create();
  if (!renderer || !eglGetCurrentContext()) {
    std::fprintf(stderr, "ui_small_frame_bench: no renderer\n");
    return 1;
  }
  ui::Scene a, b;
  scene_for(a, 0);
  (void)(*renderer)->draw(a, 1600, 1000, 1, ui::Hsla{0, 0, 0, 1});
  glFinish();
  std::vector<std::uint32_t> segment(1600 * 1000);
  double main0 = 0, all0 = 0, draw_us = 0, read_us = 0;
  for (int f = 1; f <= frames; ++f) {
    if (f == 100) {
      main0 = cpu(CLOCK_THREAD_CPUTIME_ID);
      all0 = cpu(CLOCK_PROCESS_CPUTIME_ID);
    }
    ui::Scene& previous = f % 2 ? a : b;
    ui::Scene& scene = f % 2 ? b : a;
    scene_for(scene, f);
    const double t0 = cpu(CLOCK_THREAD_CPUTIME_ID);
    auto changed = (*renderer)->draw_changes(previous, scene, 1600, 1000, 1, ui::Hsla{0, 0, 0, 1});
    if (!changed) {
      std::fprintf(stderr, "ui_small_frame_bench: %s\n", changed.error().full_text().c_str());
      return 1;
    }
    const double t1 = cpu(CLOCK_THREAD_CPUTIME_ID);
    if (f >= 100) draw_us += t1 - t0;
    for (const ui::DeviceRect& box : *changed) {
      std::uint32_t* top_left = segment.data() + box.y * 1600 + box.x;
      glPixelStorei(GL_PACK_ALIGNMENT, 4);
      glPixelStorei(GL_PACK_ROW_LENGTH, 1600);
      glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_TRUE);
      glReadPixels(static_cast<GLint>(box.x), static_cast<GLint>(1000 - box.y - box.height),
                   static_cast<GLsizei>(box.width), static_cast<GLsizei>(box.height), GL_BGRA_EXT,
                   GL_UNSIGNED_BYTE, top_left);
      glPixelStorei(GL_PACK_REVERSE_ROW_ORDER_ANGLE, GL_FALSE);
      glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    }
    if (f >= 100) read_us += cpu(CLOCK_THREAD_CPUTIME_ID) - t1;
    // The pause of an animation's frame; what the benchmark measures is the frame after it.
    if (gap_ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gap_ms));
  }
  const int n = frames - 99;
  std::printf("ui_small_frame_bench: %d frames %d ms apart, CPU per frame: draw_changes %.1f us, "
              "read %.1f us; drawing thread %.1f us, process %.1f us\n",
              n, gap_ms, draw_us / n, read_us / n, (cpu(CLOCK_THREAD_CPUTIME_ID) - main0) / n,
              (cpu(CLOCK_PROCESS_CPUTIME_ID) - all0) / n);
  return 0;
}
