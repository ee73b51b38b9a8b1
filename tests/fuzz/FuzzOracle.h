#pragma once

// Marks a target's own reckoning of the right answer. It is compiled without the engine's
// coverage hooks: they cost more per byte than the reckoning itself, and its branches only
// repeat the reader's, which are what the engine should explore. The sanitizers still check it.

#if defined(__clang__)
#define QNL_FUZZ_ORACLE __attribute__((no_sanitize("coverage")))
#else
#define QNL_FUZZ_ORACLE
#endif
