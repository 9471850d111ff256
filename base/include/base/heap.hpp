// Handing freed heap pages back to the system.
#pragma once

namespace base {

// malloc_trim(0), one caller at a time. Under AddressSanitizer, glibc's own allocator is
// set up by the first trim rather than at start (the sanitizer swallows mallopt), and two
// threads that set it up at once each count as attached to its arena: the second of them
// to exit then fails glibc's arena check and aborts the process.
void trim_heap();

} // namespace base
