// The scanner, end to end on generated files:
// - cold indexing: a folder of songs of mixed formats, each with tags and an embedded
//   cover (one picture per album of 12), added as a root to an empty library; printed as
//   files per second beside a bare single-threaded loop that opens each file with TagLib
//   and reads its tag, its length and its picture. Aim: at least 2.5x the bare loop on 4
//   cores (four tag readers and one cover worker per core this process may run on).
// - warm indexing: the same with the files in the page cache, beside the bare loop on the
//   cached files. Aim: at least 0.75x the bare loop.
// - reconcile of an unchanged library: every file is found unchanged, so no tag is read;
//   printed beside a bare walk that lists and stats the same tree. Aim: under 1 s for
//   20 000 files.
// --files=N scales the indexing folder, and --reconcile-files=N the reconciled library, so
// a CI run stays short. --real-size makes the indexing folder like a real collection:
// MP3s (128 kbit/s) and FLACs of a 4-minute song's size, a 1000 x 1000 cover shared per
// album on one album in three; the audio past the first seconds is a hole in the file
// ending in the song's last frames, so that 4 000 of them need little disk (a tag reader
// reads the head and the tail).
// Before each cold run the corpus leaves the page cache (posix_fadvise), and the peak
// memory of the process is printed after the indexing runs.
#include <fcntl.h>
#include <ftw.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <base/image/image.hpp>
#include <base/image/jpeg.hpp>
#include <tembro_library/actor/add_root_error.hpp>
#include <tembro_library/actor/jobs.hpp>
#include <tembro_library/actor/library.hpp>
#include <tembro_library/covers/cover_sink.hpp>
#include <tembro_library/fs/mtime.hpp>
#include <tembro_library/indexer/index_batch.hpp>
#include <tembro_library/indexer/tasks.hpp>
#include <tembro_library/reconcile/reconcile_pass.hpp>
#include <tembro_library/reconcile/sync_report.hpp>

namespace {

namespace fs = std::filesystem;
namespace actor = tembro_library::actor;
using Bytes = std::vector<std::uint8_t>;

int g_files = 5000;
int g_reconcile_files = 20000;
bool g_real_size = false;
constexpr int kSongsPerAlbum = 12;
constexpr const char* kFormats[] = {"mp3", "flac", "m4a", "ogg", "wav"};

fs::path make_temp_dir(const char* name) {
  std::string pattern =
      (fs::temp_directory_path() / fmt::format("tembro-{}-XXXXXX", name)).string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
  return pattern;
}

bool run(const std::vector<std::string>& args) {
  std::string line;
  for (const std::string& arg : args)
    line += "'" + arg + "' ";
  return std::system(line.c_str()) == 0;
}

// A picture like an album cover, with some texture, different per seed.
Bytes cover_picture(int seed) {
  const std::uint32_t side = g_real_size ? 1000 : 500;
  base::image::Image image = base::image::Image::blank(side, side, base::image::PixelFormat::Rgb8);
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) {
      std::uint8_t* pixel = &image.pixels[(y * image.width + x) * 3];
      pixel[0] = static_cast<std::uint8_t>(x + seed * 37);
      pixel[1] = static_cast<std::uint8_t>(y ^ static_cast<std::uint32_t>(seed));
      pixel[2] = static_cast<std::uint8_t>((x * y) >> 6);
    }
  }
  auto encoded = base::image::encode_jpeg(image);
  if (!encoded) throw std::runtime_error("cannot encode a cover");
  return *encoded;
}

TagLib::ByteVector bytes_of(const Bytes& data) {
  return TagLib::ByteVector(reinterpret_cast<const char*>(data.data()),
                            static_cast<unsigned>(data.size()));
}

TagLib::ID3v2::AttachedPictureFrame* picture_frame(const Bytes& cover) {
  auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
  frame->setMimeType("image/jpeg");
  frame->setType(TagLib::ID3v2::AttachedPictureFrame::FrontCover);
  frame->setPicture(bytes_of(cover));
  return frame;
}

TagLib::FLAC::Picture* flac_picture(const Bytes& cover) {
  auto* picture = new TagLib::FLAC::Picture;
  picture->setMimeType("image/jpeg");
  picture->setType(TagLib::FLAC::Picture::FrontCover);
  picture->setData(bytes_of(cover));
  return picture;
}

void set_text(TagLib::Tag* tag, int index) {
  tag->setTitle(TagLib::String(fmt::format("Song {}", index), TagLib::String::UTF8));
  tag->setArtist(TagLib::String(fmt::format("Artist {}", index / 120), TagLib::String::UTF8));
  tag->setAlbum(
      TagLib::String(fmt::format("Album {}", index / kSongsPerAlbum), TagLib::String::UTF8));
  tag->setTrack(static_cast<unsigned>(index % kSongsPerAlbum + 1));
}

// Tags and, unless it is empty, a cover on a copy of a plain sine file, through TagLib.
void tag_song(const fs::path& path, std::string_view format, int index, const Bytes& cover) {
  const bool pictured = !cover.empty();
  bool saved = false;
  if (format == "mp3") {
    TagLib::MPEG::File file(path.c_str());
    set_text(file.ID3v2Tag(true), index);
    if (pictured) file.ID3v2Tag(true)->addFrame(picture_frame(cover));
    saved = file.save(TagLib::MPEG::File::ID3v2);
  } else if (format == "flac") {
    TagLib::FLAC::File file(path.c_str());
    set_text(file.xiphComment(true), index);
    if (pictured) file.addPicture(flac_picture(cover));
    saved = file.save();
  } else if (format == "m4a") {
    TagLib::MP4::File file(path.c_str());
    set_text(file.tag(), index);
    if (pictured) {
      TagLib::MP4::CoverArtList art;
      art.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::JPEG, bytes_of(cover)));
      file.tag()->setItem("covr", TagLib::MP4::Item(art));
    }
    saved = file.save();
  } else if (format == "ogg") {
    TagLib::Ogg::Vorbis::File file(path.c_str());
    set_text(file.tag(), index);
    if (pictured) file.tag()->addPicture(flac_picture(cover));
    saved = file.save();
  } else {
    TagLib::RIFF::WAV::File file(path.c_str());
    set_text(file.ID3v2Tag(), index);
    if (pictured) file.ID3v2Tag()->addFrame(picture_frame(cover));
    saved = file.save(TagLib::RIFF::WAV::File::ID3v2);
  }
  if (!saved) throw std::runtime_error("cannot tag " + path.string());
}

// Grows a tagged song to a 4-minute song's size: a hole in the file, then the song's own
// last frames again, so that a reader looking for the last frame from the end finds one
// at once, as it does in a real file.
void real_size(const fs::path& path, std::uintmax_t size) {
  constexpr std::uintmax_t kTail = 65'536;
  std::string tail;
  {
    std::ifstream in(path, std::ios::binary);
    in.seekg(0, std::ios::end);
    const auto length = static_cast<std::uintmax_t>(in.tellg());
    const std::uintmax_t taken = std::min(kTail, length / 2);
    tail.resize(taken);
    in.seekg(static_cast<std::streamoff>(length - taken));
    in.read(tail.data(), static_cast<std::streamsize>(taken));
  }
  fs::resize_file(path, size - tail.size());
  std::ofstream(path, std::ios::binary | std::ios::app)
      .write(tail.data(), static_cast<std::streamsize>(tail.size()));
}

// The indexing folders: artist folders of album folders, formats in turn; "music" with
// covers, "plain" the same songs without them.
struct Corpus {
  fs::path dir;
  fs::path music;
  fs::path plain;
  std::vector<fs::path> files;
  std::vector<fs::path> plain_files;
};

bool g_corpus_made = false;
bool g_reconciled_made = false;

const Corpus& corpus() {
  static const Corpus made = [] {
    g_corpus_made = true;
    Corpus corpus;
    corpus.dir = make_temp_dir("scan-bench");
    corpus.music = corpus.dir / "music";
    corpus.plain = corpus.dir / "plain";
    std::vector<fs::path> bases;
    const std::vector<std::string> formats =
        g_real_size ? std::vector<std::string>{"mp3", "flac"}
                    : std::vector<std::string>(std::begin(kFormats), std::end(kFormats));
    for (const std::string& format : formats) {
      const fs::path base = corpus.dir / fmt::format("base.{}", format);
      std::vector<std::string> args = {
          "ffmpeg", "-nostdin", "-v",
          "error",  "-y",       "-f",
          "lavfi",  "-i",       "sine=frequency=440:sample_rate=44100:duration=4",
          "-ac",    "2",        "-map_metadata",
          "-1"};
      if (format == "mp3") {
        args.insert(args.end(), {"-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "0"});
        // No frame count: the length comes from the bit rate and the file's size.
        if (g_real_size) args.insert(args.end(), {"-write_xing", "0"});
      }
      if (format == "m4a") args.insert(args.end(), {"-c:a", "aac", "-b:a", "96k"});
      if (format == "ogg") args.insert(args.end(), {"-c:a", "libvorbis"});
      args.push_back(base.string());
      if (!run(args)) throw std::runtime_error("ffmpeg could not write " + base.string());
      bases.push_back(base);
    }
    Bytes cover;
    const int format_count = static_cast<int>(formats.size());
    for (int i = 0; i < g_files; ++i) {
      const int album = i / kSongsPerAlbum;
      if (i % kSongsPerAlbum == 0) {
        cover = !g_real_size || album % 3 == 0 ? cover_picture(album) : Bytes{};
      }
      const int format = i % format_count;
      const fs::path relative = fs::path(fmt::format("Artist {}", i / 120)) /
                                fmt::format("Album {}", i / kSongsPerAlbum) /
                                fmt::format("{:02} song.{}", i % kSongsPerAlbum + 1,
                                            formats[static_cast<std::size_t>(format)]);
      for (const bool pictured : {true, false}) {
        const fs::path path = (pictured ? corpus.music : corpus.plain) / relative;
        fs::create_directories(path.parent_path());
        fs::copy_file(bases[static_cast<std::size_t>(format)], path);
        const std::string& kind = formats[static_cast<std::size_t>(format)];
        tag_song(path, kind, i, pictured ? cover : Bytes{});
        if (g_real_size) real_size(path, kind == "mp3" ? 3'840'000 : 24'000'000);
        (pictured ? corpus.files : corpus.plain_files).push_back(path);
      }
    }
    return corpus;
  }();
  return made;
}

actor::Library open_library(const fs::path& dir) {
  ::setenv("XDG_CACHE_HOME", (dir / "cache").c_str(), 1);
  auto library = actor::Library::open(dir / "library.db", std::nullopt,
                                      tembro_library::covers::make_cover_sink(dir / "cache"));
  if (!library) throw std::runtime_error("cannot open the library");
  (void)actor::reply_blocking(library->send(actor::jobs::prune_albums()));
  return std::move(*library);
}

// Takes the files out of the page cache, so that a run reads them from the disk. Pages
// not yet written back stay cached whatever the advice, so they are written first: the
// corpus was just made.
void drop_from_cache(const std::vector<fs::path>& files) {
  for (const fs::path& path : files) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) continue;
    (void)::fdatasync(fd);
    (void)::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

std::size_t bare_read(const fs::path& path);

// Reads what a tag reader reads of each file (real-size files are mostly holes, so not
// the whole file), so that a warm run finds it in the page cache.
void read_into_cache(const std::vector<fs::path>& files) {
  std::size_t seen = 0;
  for (const fs::path& path : files)
    seen += bare_read(path);
  benchmark::DoNotOptimize(seen);
}

// The peak resident memory of this process so far, in MiB.
double peak_mib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1;
}

double g_peak_after_indexing = -1;

// Adds the folder as a root of an empty library with an empty cover cache; cold, the
// files are read from the disk, warm from the page cache.
void indexing(benchmark::State& state, const fs::path& folder, std::size_t files,
              const std::vector<fs::path>& paths, bool cold) {
  for (auto _ : state) {
    state.PauseTiming();
    if (cold) {
      drop_from_cache(paths);
    } else {
      read_into_cache(paths);
    }
    const fs::path dir = make_temp_dir("scan-bench-db");
    actor::Library library = open_library(dir);
    state.ResumeTiming();
    std::optional<actor::IndexingLock> lock = library.lock_indexing_blocking();
    auto added = library.add_root_blocking(*lock, folder);
    lock.reset();
    state.PauseTiming();
    if (!added) {
      state.SkipWithError(added.error().message().c_str());
    } else if (added->added != files) {
      state.SkipWithError("not every file was indexed");
    }
    library.close().wait_blocking();
    fs::remove_all(dir);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files));
  g_peak_after_indexing = peak_mib();
}

void BM_ColdIndexing(benchmark::State& state) {
  indexing(state, corpus().music, corpus().files.size(), corpus().files, true);
}

void BM_WarmIndexing(benchmark::State& state) {
  indexing(state, corpus().music, corpus().files.size(), corpus().files, false);
}

void BM_ColdIndexingNoCovers(benchmark::State& state) {
  indexing(state, corpus().plain, corpus().plain_files.size(), corpus().plain_files, true);
}

// What every reader must do at least: open the file, read its tag, its length and its
// embedded picture.
std::size_t bare_read(const fs::path& path) {
  TagLib::FileRef ref(path.c_str());
  std::size_t seen = 0;
  if (TagLib::Tag* tag = ref.tag())
    seen += tag->title().size() + tag->artist().size() + tag->album().size() + tag->track();
  if (TagLib::AudioProperties* properties = ref.audioProperties())
    seen += static_cast<std::size_t>(properties->lengthInMilliseconds());
  TagLib::File* file = ref.file();
  auto id3_picture = [&](TagLib::ID3v2::Tag* tag) {
    if (!tag) return;
    for (TagLib::ID3v2::Frame* frame : tag->frameList("APIC")) {
      seen += static_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame)->picture().size();
    }
  };
  if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file)) id3_picture(mpeg->ID3v2Tag());
  if (auto* wav = dynamic_cast<TagLib::RIFF::WAV::File*>(file)) id3_picture(wav->ID3v2Tag());
  if (auto* flac = dynamic_cast<TagLib::FLAC::File*>(file)) {
    for (TagLib::FLAC::Picture* picture : flac->pictureList())
      seen += picture->data().size();
  }
  if (auto* vorbis = dynamic_cast<TagLib::Ogg::Vorbis::File*>(file)) {
    for (TagLib::FLAC::Picture* picture : vorbis->tag()->pictureList())
      seen += picture->data().size();
  }
  if (auto* mp4 = dynamic_cast<TagLib::MP4::File*>(file)) {
    for (const TagLib::MP4::CoverArt& art : mp4->tag()->item("covr").toCoverArtList())
      seen += art.data().size();
  }
  return seen;
}

void bare_loop(benchmark::State& state, const std::vector<fs::path>& files, bool cold = true) {
  for (auto _ : state) {
    state.PauseTiming();
    if (cold) {
      drop_from_cache(files);
    } else {
      read_into_cache(files);
    }
    state.ResumeTiming();
    std::size_t seen = 0;
    for (const fs::path& path : files)
      seen += bare_read(path);
    benchmark::DoNotOptimize(seen);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(files.size()));
}

void BM_BareTagLibLoop(benchmark::State& state) {
  bare_loop(state, corpus().files);
}
void BM_BareTagLibLoopWarm(benchmark::State& state) {
  bare_loop(state, corpus().files, false);
}
void BM_BareTagLibLoopNoCovers(benchmark::State& state) {
  bare_loop(state, corpus().plain_files);
}

// ---------------------------------------------------------------------------------------
// Reconcile of an unchanged library

struct Reconciled {
  fs::path dir;
  fs::path music;
  std::optional<actor::Library> library;
};

Reconciled& reconciled() {
  static Reconciled made = [] {
    g_reconciled_made = true;
    Reconciled setup;
    setup.dir = make_temp_dir("reconcile-bench");
    setup.music = setup.dir / "music";
    // Small stand-ins for songs: an unchanged file is only listed and stat-ed.
    std::vector<tembro_library::store::ScannedSong> rows;
    for (int i = 0; i < g_reconcile_files; ++i) {
      const fs::path path =
          setup.music / fmt::format("folder {}", i / 100) / fmt::format("{:03} song.mp3", i % 100);
      fs::create_directories(path.parent_path());
      std::ofstream(path, std::ios::binary) << fmt::format("song {}", i);
      const auto stamp = tembro_library::fs::stat_file(path);
      tembro_library::store::ScannedSong row;
      row.path = path;
      row.title = fmt::format("Song {}", i);
      row.album = fmt::format("Album {}", i / kSongsPerAlbum);
      row.duration = 200;
      row.modified = stamp->mtime;
      row.size = stamp->size;
      rows.push_back(std::move(row));
    }
    setup.library.emplace(open_library(setup.dir));
    for (std::size_t start = 0; start < rows.size(); start += 100) {
      std::vector<tembro_library::store::ScannedSong> chunk(
          rows.begin() + static_cast<std::ptrdiff_t>(start),
          rows.begin() + static_cast<std::ptrdiff_t>(std::min(rows.size(), start + 100)));
      if (!actor::reply_blocking(
              setup.library->send(actor::jobs::index_batch({}, std::move(chunk))))) {
        throw std::runtime_error("cannot write the library");
      }
    }
    if (!actor::reply_blocking(setup.library->send(actor::jobs::add_root(setup.music)))) {
      throw std::runtime_error("cannot record the root");
    }
    return setup;
  }();
  return made;
}

void BM_ReconcileUnchanged(benchmark::State& state) {
  Reconciled& setup = reconciled();
  for (auto _ : state) {
    auto reply = tembro_library::indexer::start_reconcile(*setup.library);
    auto result = reply.recv();
    if (!result || !*result) {
      state.SkipWithError("reconcile failed");
    } else if ((*result)->unchanged != static_cast<std::uint64_t>(g_reconcile_files) ||
               (*result)->shows_change()) {
      state.SkipWithError("the library did not come out unchanged");
    }
  }
  state.SetItemsProcessed(state.iterations() * g_reconcile_files);
}

std::atomic<std::size_t> g_walked{0};

void BM_BareWalkAndStat(benchmark::State& state) {
  Reconciled& setup = reconciled();
  for (auto _ : state) {
    g_walked = 0;
    ::nftw(
        setup.music.c_str(),
        [](const char* path, const struct stat*, int kind, struct FTW*) {
          if (kind == FTW_F) {
            struct stat status {};
            if (::stat(path, &status) == 0) g_walked += static_cast<std::size_t>(status.st_size);
          }
          return 0;
        },
        10, FTW_PHYS);
    benchmark::DoNotOptimize(g_walked.load());
  }
  state.SetItemsProcessed(state.iterations() * g_reconcile_files);
}

// The CPU time is the whole process's, so that busy cores can be printed.
BENCHMARK(BM_BareTagLibLoop)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ColdIndexing)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_BareTagLibLoopWarm)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_WarmIndexing)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_BareTagLibLoopNoCovers)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ColdIndexingNoCovers)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(BM_ReconcileUnchanged)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BareWalkAndStat)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

// Keeps each benchmark's real time per iteration so that main can print the ratios.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> milliseconds;
  std::map<std::string, double> cpu_milliseconds;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const std::string name = run.benchmark_name();
      const std::string key = name.substr(0, name.find('/'));
      const double unit = benchmark::GetTimeUnitMultiplier(run.time_unit);
      milliseconds[key] = run.GetAdjustedRealTime() * 1e3 / unit;
      cpu_milliseconds[key] = run.GetAdjustedCPUTime() * 1e3 / unit;
    }
  }
};

// Takes --files=N and --reconcile-files=N out of the arguments.
void take_counts(int& argc, char** argv) {
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg.starts_with("--files=")) {
      g_files = std::stoi(std::string(arg.substr(8)));
    } else if (arg == "--real-size") {
      g_real_size = true;
    } else if (arg.starts_with("--reconcile-files=")) {
      g_reconcile_files = std::stoi(std::string(arg.substr(18)));
    } else {
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
}

} // namespace

int main(int argc, char** argv) {
  take_counts(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto time = [&](const char* name) {
    const auto found = reporter.milliseconds.find(name);
    return found == reporter.milliseconds.end() ? -1.0 : found->second;
  };
  fmt::print("\n");
  // Busy cores: the process's CPU time over the wall time of the run.
  const auto busy = [&](const char* name) {
    const auto found = reporter.cpu_milliseconds.find(name);
    const double wall = time(name);
    return found == reporter.cpu_milliseconds.end() || wall <= 0 ? -1.0 : found->second / wall;
  };
  const auto indexing = [&](const char* kind, const char* label, const char* ours_name,
                            const char* bare_name, double aim) {
    const double ours = time(ours_name);
    const double bare = time(bare_name);
    if (ours <= 0 || bare <= 0) return;
    fmt::print(
        "{} indexing of {} {}files {}: ours {:7.0f} files/s ({:.1f} busy cores)   bare TagLib "
        "loop {:7.0f} files/s ({:.1f} busy cores)   ratio {:4.2f} on {} cores   (aim: ratio >= "
        "{})\n",
        kind, g_files, g_real_size ? "real-size " : "", label, g_files * 1e3 / ours,
        busy(ours_name), g_files * 1e3 / bare, busy(bare_name), bare / ours,
        tembro_library::indexer::available_processors(), aim);
  };
  indexing("cold", "with covers", "BM_ColdIndexing", "BM_BareTagLibLoop", 2.5);
  indexing("warm", "with covers", "BM_WarmIndexing", "BM_BareTagLibLoopWarm", 0.75);
  indexing("cold", "without covers", "BM_ColdIndexingNoCovers", "BM_BareTagLibLoopNoCovers", 2.0);
  if (double loads[3] = {}; getloadavg(loads, 3) == 3)
    fmt::print("load average {:.1f} {:.1f} {:.1f}\n", loads[0], loads[1], loads[2]);
  if (g_peak_after_indexing > 0) {
    fmt::print("peak memory of the process after indexing: {:.0f} MiB   (aim: < 150 MiB; the "
               "corpus was taken out of the page cache before each run)\n",
               g_peak_after_indexing);
  }
  const double reconcile = time("BM_ReconcileUnchanged");
  const double walk = time("BM_BareWalkAndStat");
  if (reconcile > 0 && walk > 0) {
    fmt::print("reconcile of {} unchanged files: ours {:8.1f} ms   bare walk and stat {:8.1f} ms   "
               "ratio {:4.2f}   (aim: ours < {:.0f} ms)\n",
               g_reconcile_files, reconcile, walk, reconcile / walk,
               1000.0 * g_reconcile_files / 20000);
  }
  benchmark::Shutdown();
  if (g_corpus_made) fs::remove_all(corpus().dir);
  if (g_reconciled_made) {
    reconciled().library->close().wait_blocking();
    fs::remove_all(reconciled().dir);
  }
  return 0;
}
