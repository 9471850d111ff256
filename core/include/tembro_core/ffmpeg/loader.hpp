// FFmpeg's libraries, opened on first use instead of at exec.
//
// libavformat, libavcodec, libswscale and libavutil bring some 130 libraries with them,
// which the dynamic loader would otherwise map and relocate before main, on the path to
// the first frame. The program and the libraries built on it link tembro_ffmpeg instead
// of FFmpeg: it defines each FFmpeg function they call, which opens the library of the
// version this build was compiled against (its exact soname) the first time one of its
// functions is called, and forwards to it. A library that cannot be opened ends the
// program with the reason in the log and on standard error, as a missing library at
// exec would.
#pragma once

#include <string>

#include <tl/expected.hpp>

namespace tembro_core::ffmpeg {

enum class Library { AvUtil, AvCodec, AvFormat, SwScale };

// The soname this build was compiled against, for example "libavformat.so.59".
const char* soname(Library library);

// Whether a first use opened the library already.
bool loaded(Library library);

// Opens the library of that name (one already open gives its handle again), or says why
// it cannot be opened. For names fixed in code only; the forwarding functions use soname().
tl::expected<void*, std::string> open_library(const char* name);

namespace detail {

// The address of a function of the library, opening the library first when it is not
// open yet; ends the program when either cannot be found. Thread-safe.
void* function(Library library, const char* name);

} // namespace detail

} // namespace tembro_core::ffmpeg
