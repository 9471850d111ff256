// What the first-hour journey needs around the built program: a music folder of
// generated songs in several formats, a zenity on PATH that answers with a path the test
// chose, a folder of hold files that pace the program's script on what the test saw from
// outside, and readers for the program's STATE lines and the files' tags.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "program_library.hpp"
#include "program_run.hpp"

namespace tembro::test::journey {

namespace fs = std::filesystem;

// Window points of the 800 x 600 main window.
inline constexpr const char* kImportBanner = "372,137";
inline constexpr const char* kFirstCard = "333,312";
inline constexpr const char* kCloseButton = "782,18";
inline constexpr const char* kPlayButton = "400,545";

// What the script waits for before it acts on something that comes in its own time; each
// also waits for the frame that shows it (tembro/dev/keys.hpp).
// The library page of a fresh start, with the import banner.
inline constexpr const char* kEmptyLibraryShown = "until@library=empty ";
// The first import's three albums, the import over.
inline constexpr const char* kImportShown =
    "until@importing=false until@library=loaded until@cards=3 ";
// The first card's album open, with its three songs.
inline constexpr const char* kAlbumShown = "until@page=category until@rows=3 ";
// A menu or a dialog drawn over the page, and none.
inline constexpr const char* kOneLayerShown = "until@layers=1 ";
inline constexpr const char* kNoLayerShown = "until@layers=0 ";

inline std::string click(const char* at) {
  return fmt::format("down@{} up@{} ", at, at);
}
inline std::string click(float x, float y) {
  return fmt::format("down@{},{} up@{},{} ", x, y, x, y);
}
inline std::string double_click(float x, float y) {
  return fmt::format("down@{},{} up@{},{} dbl@{},{} up@{},{} ", x, y, x, y, x, y, x, y);
}
// Each character typed as its own keystroke; a space as "space".
inline std::string type(std::string_view text) {
  std::string out;
  for (char c : text) {
    out += c == ' ' ? std::string("space") : std::string(1, c);
    out += ' ';
  }
  return out;
}

// The output of a shell command, or none when it failed.
inline std::optional<std::string> output_of(const std::string& command) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  char chunk[4096];
  std::size_t n = 0;
  while ((n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
    out.append(chunk, n);
  if (::pclose(pipe) != 0) return std::nullopt;
  return out;
}

inline std::string shell_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// One generated song of the folder.
struct SongSpec {
  std::string file; // relative to the music folder
  std::string title;
  std::string artist;
  std::string album;
  int track = 1;
  int frequency = 440;
  double seconds = 40;
  bool cover = false; // an embedded front cover (a flat colour)
  std::string cover_colour = "0x3050c0";
  bool lyrics = false; // a synced .lrc beside the file
};

// The audio of a file as ffprobe reads it: its duration in seconds, or none.
inline std::optional<double> probe_duration(const fs::path& file) {
  auto out = output_of("ffprobe -v error -show_entries format=duration -of csv=p=0 " +
                       shell_quoted(file.string()) + " </dev/null");
  if (!out || out->empty()) return std::nullopt;
  try {
    return std::stod(*out);
  } catch (...) {
    return std::nullopt;
  }
}

// A format tag of the file (ffprobe's names, lower case), or none.
inline std::optional<std::string> probe_tag(const fs::path& file, const std::string& tag) {
  auto out = output_of("ffprobe -v error -of json -show_entries format_tags:stream_tags " +
                       shell_quoted(file.string()) + " </dev/null");
  if (!out) return std::nullopt;
  const nlohmann::json json = nlohmann::json::parse(*out, nullptr, false);
  auto find_in = [&](const nlohmann::json& tags) -> std::optional<std::string> {
    if (!tags.is_object()) return std::nullopt;
    for (auto it = tags.begin(); it != tags.end(); ++it) {
      std::string key = it.key();
      for (char& c : key)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (key == tag && it->is_string()) return it->get<std::string>();
    }
    return std::nullopt;
  };
  if (json.contains("format"))
    if (auto v = find_in(json["format"].value("tags", nlohmann::json()))) return v;
  if (json.contains("streams"))
    for (const auto& stream : json["streams"])
      if (auto v = find_in(stream.value("tags", nlohmann::json()))) return v;
  return std::nullopt;
}

// The decoded audio of a file's first audio stream as an MD5 of its samples.
inline std::optional<std::string> audio_digest(const fs::path& file) {
  auto out = output_of("ffmpeg -nostdin -v error -i " + shell_quoted(file.string()) +
                       " -map 0:a:0 -f md5 - </dev/null");
  if (!out || out->empty()) return std::nullopt;
  return *out;
}

// The picture a file carries (an attached picture stream) as a flat RGB colour of its
// centre pixel, "rrggbb", or none.
inline std::optional<std::string> cover_colour(const fs::path& file) {
  auto out = output_of("ffmpeg -nostdin -v error -i " + shell_quoted(file.string()) +
                       " -map 0:v:0 -frames:v 1 -vf 'crop=2:2,scale=1:1' -f rawvideo "
                       "-pix_fmt rgb24 - </dev/null | od -An -tx1 | tr -d ' \\n'");
  if (!out || out->size() < 6) return std::nullopt;
  return out->substr(0, 6);
}

inline bool make_song(const fs::path& music, const SongSpec& song) {
  const fs::path file = music / song.file;
  fs::create_directories(file.parent_path());
  const std::string ext = file.extension().string();
  std::vector<std::string> args = {
      "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
      fmt::format("sine=frequency={}:duration={}", song.frequency, song.seconds)};
  if (song.cover) {
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             fmt::format("color=c={}:s=64x64:d=1", song.cover_colour),
                             "-frames:v", "1"});
  }
  args.insert(args.end(), {"-map", "0:a"});
  if (song.cover)
    args.insert(args.end(), {"-map", "1:v", "-disposition:v:0", "attached_pic", "-c:v:0", "mjpeg"});
  if (ext == ".mp3") args.insert(args.end(), {"-c:a", "libmp3lame", "-id3v2_version", "3"});
  if (ext == ".m4a") args.insert(args.end(), {"-c:a", "aac"});
  if (ext == ".ogg") args.insert(args.end(), {"-c:a", "libvorbis"});
  for (const std::string& tag :
       {"title=" + song.title, "artist=" + song.artist, "album=" + song.album,
        "album_artist=" + song.artist, "track=" + std::to_string(song.track)})
    args.insert(args.end(), {"-metadata", tag});
  args.push_back(file.string());
  if (!make_test_file(args)) {
    ADD_FAILURE() << "ffmpeg could not make " << file;
    return false;
  }
  if (song.lyrics) {
    fs::path lrc = file;
    lrc.replace_extension(".lrc");
    std::ofstream out(lrc);
    out << "[00:00.50]First light on " << song.title << "\n"
        << "[00:05.00]The second line comes in\n"
        << "[00:10.00]And the third one stays\n";
  }
  return true;
}

// The fields of a STATE line: "STATE <label> maximized=.. bounds=X,Y WxH player=..
// position=.. upcoming=.. title=<the rest of the line>".
struct StateLine {
  std::string label;
  std::map<std::string, std::string> fields;

  std::string get(const std::string& key) const {
    auto it = fields.find(key);
    return it == fields.end() ? std::string() : it->second;
  }
  double position() const {
    const std::string text = get("position");
    return text.empty() ? -1.0 : std::stod(text);
  }

  static StateLine parse(const std::string& line) {
    StateLine state;
    std::string rest = line.substr(std::string_view("STATE ").size());
    const std::size_t title = rest.find(" title=");
    if (title != std::string::npos) {
      state.fields["title"] = rest.substr(title + 7);
      rest.resize(title);
    }
    std::istringstream words(rest);
    words >> state.label;
    std::string word, last_key;
    while (words >> word) {
      const std::size_t eq = word.find('=');
      if (eq == std::string::npos) {
        // The bounds hold a space: "X,Y WxH".
        if (!last_key.empty()) state.fields[last_key] += " " + word;
        continue;
      }
      last_key = word.substr(0, eq);
      state.fields[last_key] = word.substr(eq + 1);
    }
    return state;
  }
};

// A home with a music folder, a zenity that answers with the path in its answer file,
// and a folder for hold files.
class JourneyHome {
 public:
  JourneyHome() {
    music_ = home_.root() / "music";
    holds_ = home_.root() / "holds";
    fs::create_directories(music_);
    fs::create_directories(holds_);
    const fs::path bin = home_.root() / "bin";
    fs::create_directories(bin);
    {
      std::ofstream zenity(bin / "zenity");
      zenity << "#!/bin/sh\n"
             << "echo \"$@\" >> " << shell_quoted((home_.root() / "zenity.log").string()) << "\n"
             << "cat " << shell_quoted(answer_file().string()) << "\n";
    }
    fs::permissions(bin / "zenity", fs::perms::owner_all);
    answer(music_);
    const char* path = std::getenv("PATH");
    env_ = {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
            {"TEMBRO_HOLD_DIR", holds_.string()}};
  }

  ProgramHome& home() { return home_; }
  const fs::path& music() const { return music_; }
  fs::path db() const { return home_.data() / "library.db"; }
  fs::path answer_file() const { return home_.root() / "zenity-answer"; }
  // What zenity prints at its next prompt.
  void answer(const fs::path& path) const { std::ofstream(answer_file()) << path.string() << "\n"; }
  std::vector<std::pair<std::string, std::string>>& env() { return env_; }

  // Lets the script go on past hold@NAME.
  void release(const std::string& name) const { std::ofstream(holds_ / name) << "\n"; }

  nlohmann::json settings() const {
    std::ifstream in(home_.settings_file());
    return in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
  }
  nlohmann::json session() const {
    std::ifstream in(home_.data() / "session.json");
    return in ? nlohmann::json::parse(in, nullptr, false) : nlohmann::json();
  }

  // A start without a script, as a person gives the program files.
  std::unique_ptr<ProgramRun> home_start(std::vector<std::string> files) {
    return ProgramRun::start(home_, std::move(files), env_);
  }

  std::unique_ptr<ProgramRun> start(const std::string& script,
                                    std::vector<std::string> files = {}) {
    std::vector<std::string> args = {"--keys", script};
    for (std::string& f : files)
      args.push_back(std::move(f));
    return ProgramRun::start(home_, std::move(args), env_);
  }

 private:
  ProgramHome home_;
  fs::path music_;
  fs::path holds_;
  std::vector<std::pair<std::string, std::string>> env_;
};

// Waits for the STATE line of the label.
inline std::optional<StateLine> wait_state(ProgramRun& run, const std::string& label,
                                           ProgramRun::Seconds limit = ProgramRun::Seconds(120)) {
  auto line = run.wait_for_line("STATE " + label + " ", limit);
  if (!line) return std::nullopt;
  return StateLine::parse(*line);
}

} // namespace tembro::test::journey
