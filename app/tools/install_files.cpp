// Writes the files `cmake --install` puts beside the program: the launcher icon drawn
// at the sizes of the hicolor theme, and the desktop entry for the installed program.
//
//   tembrox_install_files icon SVG OUT_DIR SIZE...   OUT_DIR/SIZExSIZE/apps/tembrox.png
//   tembrox_install_files desktop EXECUTABLE OUT     the entry, Exec naming EXECUTABLE
//
// The entry's text is the one the program writes for its user (desktop_entry.hpp), in
// English, so the two never disagree on the types or the action.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <tembro/platform/desktop_entry.hpp>

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "tembrox_install_files: %s\n", what.c_str());
  return 1;
}

int draw_icon(const std::filesystem::path& svg, const std::filesystem::path& out_dir,
              const std::vector<int>& sizes) {
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_file(svg.c_str(), &error);
  if (!handle) {
    const std::string why = error ? error->message : "unreadable";
    if (error) g_error_free(error);
    return fail(svg.string() + ": " + why);
  }
  int status = 0;
  for (const int size : sizes) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, double(size), double(size)};
    const bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    cairo_destroy(cr);
    const std::filesystem::path dir =
        out_dir / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
    std::error_code made;
    std::filesystem::create_directories(dir, made);
    if (!drawn || made ||
        cairo_surface_write_to_png(surface, (dir / "tembrox.png").c_str()) !=
            CAIRO_STATUS_SUCCESS) {
      status = fail(svg.string() + ": cannot draw it at " + std::to_string(size) + " px" +
                    (error ? std::string(": ") + error->message : std::string()));
      if (error) g_clear_error(&error);
    }
    cairo_surface_destroy(surface);
  }
  g_object_unref(handle);
  return status;
}

int write_entry(const std::filesystem::path& executable, const std::filesystem::path& out) {
  const std::string text =
      tembro::platform::desktop_entry::entry_text(executable, "Tembrox", "Picture in picture");
  std::error_code made;
  std::filesystem::create_directories(out.parent_path(), made);
  std::ofstream file(out, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (!file) return fail("cannot write " + out.string());
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 4 && args[0] == "icon") {
    std::vector<int> sizes;
    for (std::size_t i = 3; i < args.size(); ++i)
      sizes.push_back(std::atoi(args[i].c_str()));
    return draw_icon(args[1], args[2], sizes);
  }
  if (args.size() == 3 && args[0] == "desktop") return write_entry(args[1], args[2]);
  return fail("usage: icon SVG OUT_DIR SIZE... | desktop EXECUTABLE OUT");
}
