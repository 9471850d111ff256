// The application's own icons, drawn for it: monochrome strokes and fills in currentColor
// on square view boxes, served under "tembro/" before the kit's icons.
#include <tembro/app/assets.hpp>

#include <array>
#include <string_view>

#include <kelvane/icon.hpp>

namespace tembro::app {

namespace {

// Holds a table of SVG texts built at compile time and answers asset requests from it. A load
// looks for the exact path in the table and turns to kelvane's icons only when the table has no
// such entry; a listing joins both sources, and paths() reports the table alone. The table is
// constant and its texts are string literals, so lookups need no setup or lock, and the bytes
// handed out for its entries stay valid for the whole run.
struct Icon {
  // Compared whole and case-sensitively, so a request has to carry the folder prefix and the
  // ".svg" ending.
  std::string_view path;
  // Views a literal, so its size leaves out the terminating null and the served bytes end with the
  // closing svg tag.
  std::string_view svg;
};

// The body must be a string literal, because it is joined to its neighbours by literal
// concatenation. Shapes in it are outlines unless they set their own fill.
#define TEMBRO_SVG24(body)                                                                         \
  "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "                 \
  "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "                           \
  "stroke-linejoin=\"round\">" body "</svg>"
// The side is turned into text as written, so 18 gives the view box "0 0 18 18", while a named
// constant would put its name there. The stroke is 2 view-box units whatever the side: drawn at 24
// px, a 46 box gives a line of about 1 px (2 * 24 / 46) and a 24 box one of 2 px.
#define TEMBRO_SVG(side, body)                                                                     \
  "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 " #side " " #side "\" fill=\"none\" "   \
  "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" "                           \
  "stroke-linejoin=\"round\">" body "</svg>"

// The count has to change together with the entries: one too many does not compile, while one too
// few leaves a last element with an empty path that lookups and listings would still visit. Solid
// icons and the one with a stroke of 1 spell out their whole svg element, since the macros fix no
// fill and a stroke of 2.
constexpr std::array<Icon, kAppIconCount> kIcons{{
    {"tembro/close.svg", TEMBRO_SVG24("<path d=\"M6 6l12 12M18 6L6 18\"/>")},
    {"tembro/minus.svg", TEMBRO_SVG24("<path d=\"M5 12h14\"/>")},
    {"tembro/angle-left.svg", TEMBRO_SVG24("<path d=\"M15 5l-7 7 7 7\"/>")},
    {"tembro/angle-right.svg", TEMBRO_SVG24("<path d=\"M9 5l7 7-7 7\"/>")},
    {"tembro/sidebar-collapse.svg",
     TEMBRO_SVG(18, "<rect x=\"2\" y=\"3\" width=\"14\" height=\"12\" rx=\"2\"/>"
                    "<path d=\"M7 3v12M12.5 7l-2 2 2 2\"/>")},
    {"tembro/sidebar-expand.svg",
     TEMBRO_SVG(18, "<rect x=\"2\" y=\"3\" width=\"14\" height=\"12\" rx=\"2\"/>"
                    "<path d=\"M7 3v12M10.5 7l2 2-2 2\"/>")},
    {"tembro/arrows-expand.svg",
     TEMBRO_SVG24("<path d=\"M14 4h6v6M10 20H4v-6M20 4l-7 7M4 20l7-7\"/>")},
    {"tembro/arrows-compress.svg",
     TEMBRO_SVG24("<path d=\"M20 10h-6V4M4 14h6v6M14 10l7-7M10 14l-7 7\"/>")},
    {"tembro/search.svg",
     TEMBRO_SVG24("<circle cx=\"11\" cy=\"11\" r=\"7\"/><path d=\"M20 20l-4-4\"/>")},
    {"tembro/settings.svg",
     TEMBRO_SVG24("<circle cx=\"12\" cy=\"12\" r=\"3\"/><path d=\"M12 2v3M12 19v3M2 12h3M19 "
                  "12h3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M4.9 19.1L7 17M17 7l2.1-2.1\"/>")},
    {"tembro/song.svg",
     TEMBRO_SVG24("<path d=\"M9 18V5l11-2v13\"/><circle cx=\"6\" cy=\"18\" r=\"3\"/>"
                  "<circle cx=\"17\" cy=\"16\" r=\"3\"/>")},
    {"tembro/now-playing.svg",
     TEMBRO_SVG24("<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M10 8.5v7l5.5-3.5z\"/>")},
    {"tembro/album.svg",
     TEMBRO_SVG(46, "<circle cx=\"23\" cy=\"23\" r=\"18\"/><circle cx=\"23\" cy=\"23\" r=\"5\"/>")},
    {"tembro/album-thin.svg",
     "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 46 46\" fill=\"none\" "
     "stroke=\"currentColor\" stroke-width=\"1\"><circle cx=\"23\" cy=\"23\" r=\"18\"/>"
     "<circle cx=\"23\" cy=\"23\" r=\"5\"/><circle cx=\"23\" cy=\"23\" r=\"12\"/></svg>"},
    {"tembro/shuffle.svg",
     TEMBRO_SVG(36, "<path d=\"M6 12h5l14 12h5M6 24h5l3-2.5M22 14.5l3-2.5h5M26 8l4 4-4 4M26 "
                    "20l4 4-4 4\"/>")},
    {"tembro/loop.svg",
     TEMBRO_SVG(36, "<path d=\"M8 17v-2a4 4 0 0 1 4-4h16M24 7l4 4-4 4M28 19v2a4 4 0 0 1-4 "
                    "4H8M12 29l-4-4 4-4\"/>")},
    {"tembro/loop-badge.svg",
     TEMBRO_SVG(36, "<path d=\"M8 17v-2a4 4 0 0 1 4-4h16M24 7l4 4-4 4M28 19v2a4 4 0 0 1-4 "
                    "4H8M12 29l-4-4 4-4\"/><path d=\"M17 16l1.5-1v6\"/>")},
    {"tembro/prev.svg",
     "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 36 36\" fill=\"currentColor\">"
     "<path d=\"M10 9h3v18h-3zM27 9v18L14 18z\"/></svg>"},
    {"tembro/next.svg",
     "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 36 36\" fill=\"currentColor\">"
     "<path d=\"M23 9h3v18h-3zM9 9v18l13-9z\"/></svg>"},
    {"tembro/play.svg",
     "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"currentColor\">"
     "<path d=\"M7 4.5v15a1 1 0 0 0 1.5.9l12-7.5a1 1 0 0 0 0-1.8l-12-7.5A1 1 0 0 0 7 4.5z\"/>"
     "</svg>"},
    {"tembro/play-thin.svg", TEMBRO_SVG24("<path d=\"M7 4.5v15l12.5-7.5z\"/>")},
    {"tembro/pause.svg",
     "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"currentColor\">"
     "<rect x=\"6\" y=\"4\" width=\"4\" height=\"16\" rx=\"1\"/>"
     "<rect x=\"14\" y=\"4\" width=\"4\" height=\"16\" rx=\"1\"/></svg>"},
    {"tembro/volume-mute.svg",
     TEMBRO_SVG(46, "<path d=\"M8 18h6l9-8v26l-9-8H8z\"/><path d=\"M30 18l10 10M40 18L30 28\"/>")},
    {"tembro/volume-min.svg", TEMBRO_SVG(46, "<path d=\"M8 18h6l9-8v26l-9-8H8z\"/>")},
    {"tembro/volume-medium.svg",
     TEMBRO_SVG(46, "<path d=\"M8 18h6l9-8v26l-9-8H8z\"/><path d=\"M29 17a8 8 0 0 1 0 12\"/>")},
    {"tembro/volume-max.svg",
     TEMBRO_SVG(46, "<path d=\"M8 18h6l9-8v26l-9-8H8z\"/><path d=\"M29 17a8 8 0 0 1 0 12M34 "
                    "12a15 15 0 0 1 0 22\"/>")},
    {"tembro/pip.svg", TEMBRO_SVG24("<rect x=\"2\" y=\"4\" width=\"20\" height=\"16\" rx=\"2\"/>"
                                    "<rect x=\"12\" y=\"12\" width=\"7\" height=\"5\" rx=\"1\"/>")},
    {"tembro/pip-exit.svg",
     TEMBRO_SVG24("<rect x=\"2\" y=\"4\" width=\"20\" height=\"16\" rx=\"2\"/>"
                  "<path d=\"M15 9l-5 5M10 9v5h5\"/>")},
    {"tembro/folder.svg",
     TEMBRO_SVG24("<path d=\"M3 6a2 2 0 0 1 2-2h4l2 2h8a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2H5a2 2 0 "
                  "0 1-2-2z\"/>")},
    {"tembro/delete.svg",
     TEMBRO_SVG24("<path d=\"M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3\"/>")},
    {"tembro/edit.svg", TEMBRO_SVG24("<path d=\"M4 20h4L19 9l-4-4L4 16zM14 6l4 4\"/>")},
    {"tembro/lyrics-bubble.svg",
     TEMBRO_SVG24("<path d=\"M4 5h16v11H9l-5 4z\"/><path d=\"M8 9h8M8 12h5\"/>")},
    {"tembro/help-circle.svg",
     TEMBRO_SVG24("<circle cx=\"12\" cy=\"12\" r=\"9\"/><path d=\"M9.5 9a2.5 2.5 0 1 1 3.5 "
                  "2.3c-.7.3-1 .9-1 1.7M12 17h.01\"/>")},
    {"tembro/command.svg",
     TEMBRO_SVG24("<path d=\"M9 6a3 3 0 1 0-3 3h12a3 3 0 1 0-3-3v12a3 3 0 1 0 3-3H6a3 3 0 1 0 3 "
                  "3z\"/>")},
    {"tembro/artist.svg",
     TEMBRO_SVG24("<circle cx=\"12\" cy=\"8\" r=\"4\"/><path d=\"M4 21a8 8 0 0 1 16 0\"/>")},
    {"tembro/action.svg", TEMBRO_SVG24("<path d=\"M13 2L4 14h7l-1 8 9-12h-7z\"/>")},
}};

#undef TEMBRO_SVG24
#undef TEMBRO_SVG

// Gives a view of the same memory without copying, so the text must outlive the span. The table's
// literals do; a temporary string would leave it dangling.
std::span<const std::byte> bytes_of(std::string_view text) {
  return std::as_bytes(std::span(text.data(), text.size()));
}

} // namespace

std::optional<std::span<const std::byte>> Assets::load(std::string_view path) {
  for (const Icon& icon : kIcons) {
    // The first match wins, so a duplicate path further down the table would never be served.
    if (icon.path == path) return bytes_of(icon.svg);
  }
  // Also reached for a "tembro/" path that the table lacks; whatever kelvane answers is passed on
  // unchanged.
  return kelvane::icon::load(path);
}

// The prefix is matched as plain text, not as a folder: "tembro/pip" lists both "tembro/pip.svg"
// and "tembro/pip-exit.svg", and an empty prefix lists the entire table. This function returns no
// error of its own.
ui::Result<std::vector<std::string>> Assets::list(std::string_view prefix) {
  std::vector<std::string> paths;
  for (const Icon& icon : kIcons) {
    if (icon.path.starts_with(prefix)) paths.emplace_back(icon.path);
  }
  // The kit's paths follow the table's, without sorting or removing duplicates, so a path known to
  // both appears twice. Each is copied into its own string, which keeps the result independent of
  // the kit's list.
  for (const ui::SharedString& path : kelvane::icon::list(prefix))
    paths.emplace_back(path.view());
  return paths;
}

// Returns views of the table's literals in table order, so the caller may keep them after the
// vector is gone.
std::vector<std::string_view> Assets::paths() {
  std::vector<std::string_view> out;
  for (const Icon& icon : kIcons)
    out.push_back(icon.path);
  return out;
}

} // namespace tembro::app
