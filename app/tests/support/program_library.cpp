/*
 * Builds a small music library on disk for a program run and reads back what the program leaves
 * there. Songs are made as tones by ffmpeg, indexed by the real library and counted with a direct
 * SQL query before the build is called a success. The other helpers turn files into plain values
 * to compare: a database number, tags and stream fields, an audio checksum, raw bytes, pixels.
 * Failures come back as false, -1, none or an empty value. Paths hang from the ProgramHome passed
 * in, so the build and the later queries must be given the same one.
 */
#include "program_library.hpp"

#include <sqlite3.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>

#include <fmt/format.h>

#include <base/testing/process.hpp>
#include <base/testing/tool_cache.hpp>

#include <tembro_library/actor/add_root_error.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/reconcile/sync_report.hpp>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace tembro::test {

namespace fs = std::filesystem;

namespace {

// Single quotes for the shell.
std::string quoted(const std::string& text) {
  // A shell has no escape inside single quotes, so each quote in the text closes the string, adds
  // an escaped quote and opens it again: it's becomes 'it'\''s'. Every other character, spaces and
  // dollar signs included, passes through literally.
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

// What the command printed on its standard output, or none when it failed.
std::optional<std::string> output_of(const std::string& command) {
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return std::nullopt;
  std::string out;
  std::array<char, 4096> buffer{};
  std::size_t read = 0;
  // Reads to the end before pclose, so a command with much to print is not cut off by a closed
  // pipe.
  while ((read = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0)
    out.append(buffer.data(), read);
  const int status = ::pclose(pipe);
  // A command ended by a signal counts as failed, like one with a nonzero exit status. Success
  // with nothing printed gives an empty string, which is not the same as none.
  if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return out;
}

// Encoder arguments chosen by the file's extension, matched in lower case. Any other extension,
// such as .flac, adds nothing and leaves the choice of encoder to ffmpeg.
std::vector<std::string> codec_options(const fs::path& file) {
  const std::string extension = file.extension().string();
  if (extension == ".mp3") return {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "3"};
  if (extension == ".m4a") return {"-c:a", "aac", "-b:a", "128k"};
  if (extension == ".ogg") return {"-c:a", "libvorbis"};
  if (extension == ".opus") return {"-c:a", "libopus"};
  return {};
}

} // namespace

bool make_test_file(const std::vector<std::string>& args) {
  return base::testing::make_with_cache(args, base::testing::run_program);
}

// Only composes the path; make_program_library creates the folder.
fs::path music_folder(const ProgramHome& home, const std::string& album) {
  return home.root() / "music" / album;
}

bool make_program_library(const ProgramHome& home, const std::string& album,
                          const std::vector<ToneSong>& songs) {
  const fs::path folder = music_folder(home, album);
  fs::create_directories(folder);
  fs::create_directories(home.data());
  // Counts from 1 and serves as both the track tag and the pitch, so the order of the songs
  // matters.
  int track = 0;
  for (const ToneSong& song : songs) {
    ++track;
    const fs::path file = folder / song.file_name;
    // Each track gets its own pitch, so songs of equal length still differ in sound: track 1 is
    // 280 Hz, track 2 is 340 Hz.
    std::vector<std::string> args = {
        "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
        fmt::format("sine=frequency={}:duration={}", 220 + 60 * track, song.seconds)};
    for (std::string& option : codec_options(file))
      args.push_back(std::move(option));
    for (std::string tag : {"title=" + song.title, "artist=" + song.artist, "album=" + album,
                            "track=" + std::to_string(track)}) {
      args.push_back("-metadata");
      args.push_back(std::move(tag));
    }
    if (song.lyrics) args.insert(args.end(), {"-metadata", "lyrics=" + *song.lyrics});
    if (song.timeline) args.insert(args.end(), {"-metadata", "TIMELINE=" + *song.timeline});
    // The output goes last, after all the options meant for it; make_test_file also expects the
    // written file there.
    args.push_back(file.string());
    if (!make_test_file(args)) return false;
  }
  auto opened =
      tembro_library::actor::Library::open(home.data() / "library.db", std::nullopt, nullptr);
  if (!opened) return false;
  tembro_library::actor::Library library = std::move(*opened);
  bool added = false;
  {
    // The lock is needed to add a root and is held just for this block, so it is gone before the
    // library closes.
    tembro_library::actor::IndexingLock lock = library.lock_indexing_blocking();
    added = library.add_root_blocking(lock, home.root() / "music").has_value();
  }
  // Waits for the close to finish, so the count below reads a database this library no longer has
  // open.
  library.close().wait_blocking();
  // Adding the root is not enough: every song must have become a row. A failed query gives -1,
  // which matches no song count.
  return added &&
         library_number(home, "SELECT count(*) FROM songs") == static_cast<long long>(songs.size());
}

std::vector<std::pair<std::string, std::string>>
stub_zenity(const ProgramHome& home, const fs::path& save_answer, const fs::path& open_answer) {
  const fs::path bin = home.root() / "bin";
  fs::create_directories(bin);
  {
    std::ofstream zenity(bin / "zenity");
    // The script joins its arguments and looks for --save anywhere among them. Both answers are
    // quoted when the script is written, so paths with spaces come out whole, each on one line.
    zenity << "#!/bin/sh\ncase \"$*\" in\n  *--save*) printf '%s\\n' " << quoted(save_answer)
           << " ;;\n  *) printf '%s\\n' " << quoted(open_answer) << " ;;\nesac\n";
  }
  // The inner block has closed the stream by now, so the script is complete on disk before it
  // becomes executable.
  fs::permissions(bin / "zenity", fs::perms::owner_all);
  const char* path = std::getenv("PATH");
  // The stub's folder goes in front, so it hides an installed zenity while the other tools are
  // still found.
  return {{"PATH", bin.string() + ":" + (path ? path : "/usr/bin:/bin")},
          // No portal on a bus: the prompts go to zenity.
          {"DBUS_SESSION_BUS_ADDRESS", ""}};
}

// Takes the first column of the first row. The file is opened read-only, so a missing database
// gives -1 and is not created.
long long library_number(const fs::path& db, const std::string& sql) {
  sqlite3* handle = nullptr;
  long long value = -1;
  if (sqlite3_open_v2(db.c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    // The running program may hold the write lock for a moment.
    sqlite3_busy_timeout(handle, 5000);
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
      value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
  }
  // Runs even when opening failed, since SQLite may hand out a handle then too; closing a null one
  // does nothing.
  sqlite3_close(handle);
  return value;
}

long long library_number(const ProgramHome& home, const std::string& sql) {
  return library_number(home.data() / "library.db", sql);
}

std::map<std::string, std::string> probe_file(const fs::path& file) {
  std::map<std::string, std::string> fields;
  // One "section.key=value" line each; tags come as TAG:key.
  const std::optional<std::string> out = output_of(
      "ffprobe -v error -select_streams a:0 -show_entries "
      "format=format_name,duration,start_time:format_tags:stream=codec_name,duration:stream_tags "
      "-of flat=s=. " +
      quoted(file.string()));
  if (!out) return fields;
  std::size_t at = 0;
  while (at < out->size()) {
    std::size_t end = out->find('\n', at);
    // A last line without a newline runs to the end of the text.
    if (end == std::string::npos) end = out->size();
    const std::string line = out->substr(at, end - at);
    at = end + 1;
    const std::size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    std::string value = line.substr(eq + 1);
    // Text values come in double quotes and numbers may not; one surrounding pair is removed.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    // Containers differ in the case of their tag names, so TITLE and title must end up under one
    // key.
    for (char& c : key)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // "format.tags.title" and "streams.stream.0.tags.title" both read as "tag.title".
    if (const std::size_t tags = key.find("tags."); tags != std::string::npos) {
      // Skips the five characters of "tags.". When the format and the stream carry the same tag,
      // the line printed later wins.
      fields["tag." + key.substr(tags + 5)] = value;
    } else if (key.starts_with("streams.stream.0.")) {
      // The prefix is 17 characters long, so "streams.stream.0.codec_name" is stored as
      // "stream.codec_name".
      fields["stream." + key.substr(17)] = value;
    } else {
      fields[key] = value;
    }
  }
  return fields;
}

// Returns ffmpeg's line as printed, label and newline included, so compare it with another result
// of this function, not with a bare digest.
std::string audio_md5(const fs::path& file) {
  const std::optional<std::string> out = output_of("ffmpeg -nostdin -loglevel error -i " +
                                                   quoted(file.string()) + " -map 0:a -f md5 -");
  return out ? *out : std::string();
}

std::vector<std::uint8_t> cover_bytes(const fs::path& file) {
  // The picture is written beside the source, as in "song.mp3.cover", so that folder must be
  // writable. The odd extension is why the command names the output format itself.
  const fs::path picture = file.string() + ".cover";
  const std::string command = "ffmpeg -nostdin -loglevel error -y -i " + quoted(file.string()) +
                              " -an -map 0:v:0 -c copy -f image2 " + quoted(picture.string()) +
                              " </dev/null";
  std::vector<std::uint8_t> bytes;
  if (std::system(command.c_str()) == 0) bytes = file_bytes(picture);
  std::error_code ignored;
  // Removed after a failure too; the error code keeps a file that was never made from throwing.
  fs::remove(picture, ignored);
  return bytes;
}

std::vector<std::uint8_t> file_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::optional<Shot> Shot::load(const fs::path& file) {
  int width = 0, height = 0, channels = 0;
  // Asks for three channels whatever the file holds, so the pixels are packed as RGB with no alpha
  // and the indexing below can count on three bytes each.
  unsigned char* pixels = stbi_load(file.c_str(), &width, &height, &channels, 3);
  if (!pixels) return std::nullopt;
  Shot shot;
  shot.width_ = width;
  shot.height_ = height;
  shot.rgb_.assign(pixels, pixels + static_cast<std::size_t>(width) * height * 3);
  stbi_image_free(pixels);
  return shot;
}

int Shot::luminance(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return -1;
  // Rows follow each other without padding: in a shot 100 wide, (2, 1) starts at byte (100 + 2) *
  // 3 = 306.
  const std::uint8_t* p = &rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3];
  return (p[0] + p[1] + p[2]) / 3;
}

std::array<int, 3> Shot::rgb(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return {-1, -1, -1};
  const std::uint8_t* p = &rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3];
  return {p[0], p[1], p[2]};
}

int Shot::difference(const Shot& other, int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_ || x >= other.width_ || y >= other.height_)
    return -1;
  // Each shot is indexed by its own width, so shots of different sizes can be compared wherever
  // both have the point.
  const std::uint8_t* a = &rgb_[(static_cast<std::size_t>(y) * width_ + x) * 3];
  const std::uint8_t* b = &other.rgb_[(static_cast<std::size_t>(y) * other.width_ + x) * 3];
  int most = 0;
  for (int i = 0; i < 3; ++i)
    most = std::max(most, std::abs(static_cast<int>(a[i]) - static_cast<int>(b[i])));
  return most;
}

::testing::AssertionResult looks_drawn(const fs::path& file, Theme theme) {
  const std::optional<Shot> shot = Shot::load(file);
  if (!shot) return ::testing::AssertionFailure() << file.filename() << ": no picture";
  // A point every 16 pixels, its colour to the nearest 8 of each channel.
  constexpr int kStep = 16;
  std::map<std::array<int, 3>, int> counts;
  int points = 0;
  // Starts half a step in, at 8, 24, 40 and so on. A 640 by 480 shot gives 40 * 30 = 1200 points;
  // one no more than 8 pixels wide or high gives none.
  for (int y = kStep / 2; y < shot->height(); y += kStep)
    for (int x = kStep / 2; x < shot->width(); x += kStep) {
      std::array<int, 3> c = shot->rgb(x, y);
      for (int& channel : c)
        channel = channel / 8 * 8;
      ++counts[c];
      ++points;
    }
  if (points == 0) return ::testing::AssertionFailure() << file.filename() << ": empty";
  // The commonest colour is the surface; on a tie the first in the map's order stays.
  auto surface = counts.begin();
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it->second > surface->second) surface = it;
  const std::array<int, 3> s = surface->first;
  const int level = (s[0] + s[1] + s[2]) / 3;
  // Points that stand apart from the surface, and in how many colours.
  int apart = 0, colours = 0;
  for (const auto& [c, n] : counts) {
    int most = 0;
    for (int i = 0; i < 3; ++i)
      most = std::max(most, std::abs(c[i] - s[i]));
    // Channels are multiples of 8 here, so the smallest difference that passes is 32.
    if (most > 24) {
      apart += n;
      ++colours;
    }
  }
  // A level from 96 to 160 fits neither theme and fails for both.
  const bool themed = theme == Theme::Dark ? level < 96 : level > 160;
  // A sparse page (a short list, a wide window) sets about a hundredth of the points
  // apart, in a dozen colours or more; a blank one none.
  const bool drawn = apart * 200 >= points && colours >= 4;
  auto said = [&](::testing::AssertionResult result) {
    return result << file.filename() << ": surface rgb(" << s[0] << "," << s[1] << "," << s[2]
                  << ") for a " << (theme == Theme::Dark ? "dark" : "light") << " theme, " << apart
                  << " of " << points << " points apart from it in " << colours << " colours";
  };
  return themed && drawn ? said(::testing::AssertionSuccess())
                         : said(::testing::AssertionFailure());
}

void keep_shots(const ProgramHome& home, const std::string& prefix) {
  std::error_code ec;
  // With the error code, a shots folder that cannot be opened gives an empty loop instead of an
  // exception.
  for (const fs::directory_entry& entry : fs::directory_iterator(home.shots(), ec)) {
    std::error_code ignored;
    fs::copy_file(entry.path(), fs::current_path() / (prefix + entry.path().filename().string()),
                  fs::copy_options::overwrite_existing, ignored);
  }
}

} // namespace tembro::test
