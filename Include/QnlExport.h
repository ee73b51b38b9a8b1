#pragma once

// Marks what the shared library exports. The library is built with hidden visibility,
// so a declaration without this mark stays internal.
#define QNL_EXPORT __attribute__((visibility("default")))
// Keeps one member of an exported class out of the export table.
#define QNL_HIDDEN __attribute__((visibility("hidden")))

// Load-time statics run in the order of these priorities (lower first), whatever order
// the linker gives the objects: the locale table and the Bluetooth monitor, then the log
// writer and the custom logger, and last the framework locator.
#define QNL_INIT_PLATFORM 1001
#define QNL_INIT_SYSTEMINFO 1002
#define QNL_INIT_BLUETOOTH 1003
#define QNL_INIT_LOGWRITER 1004
#define QNL_INIT_CUSTOMLOGGER 1005
#define QNL_INIT_LOCATOR 1010
#define QNL_INIT_ORDER(n) __attribute__((init_priority(n)))
