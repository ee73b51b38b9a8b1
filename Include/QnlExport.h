#pragma once

// Marks what the shared library exports. The library is built with hidden visibility,
// so a declaration without this mark stays internal.
#define QNL_EXPORT __attribute__((visibility("default")))
