#pragma once

// Load-time statics run in the order of these priorities (lower first), whatever order
// the linker gives the objects: the locale table and the Bluetooth monitor, then the log
// writer and the custom logger, and last the framework locator.
#define QNL_INIT_SYSTEMINFO 1002
#define QNL_INIT_BLUETOOTH 1003
#define QNL_INIT_LOGWRITER 1004
#define QNL_INIT_CUSTOMLOGGER 1005
#define QNL_INIT_LOCATOR 1010
#define QNL_INIT_ORDER(n) __attribute__((init_priority(n)))
