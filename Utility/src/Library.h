#pragma once

// Loading shared libraries at run time.
//
// A successful LoadSharedLibrary or LoadSharedLibraryRaw hands the caller a SharedLibrary,
// which it owns until it gives it back, exactly once, to FreeSharedLibrary; function
// pointers found with GetFunction are valid until then. GetFunction and FreeSharedLibrary
// take only records from a successful open that have not been freed (never null).
//
// Paths hold UTF-8 text. The functions keep no state of their own and may be called from
// any thread.

#include "QnlExport.h"

#include <boost/filesystem/path.hpp>

// A loaded library: the dynamic loader's handle.
struct SharedLibrary;

// A path whose extension is exactly ".dll" (case-sensitive) with that extension replaced by
// ".so"; any other path unchanged.
//   "plugin.dll" => "plugin.so", "a.b.dll" => "a.b.so", "plugin.DLL" => "plugin.DLL"
QNL_EXPORT boost::filesystem::path MangleSharedLibraryFileName(boost::filesystem::path path);

// LoadSharedLibraryRaw of MangleSharedLibraryFileName(path).
QNL_EXPORT SharedLibrary* LoadSharedLibrary(boost::filesystem::path path, int mode);

// Opens the library at path as it is; mode goes to the loader unchanged as its flags (2 is
// immediate binding). Null when it cannot be opened; the loader's reason is then logged as
// an error. A path without "/" is a library name that the loader searches for in its own
// folders, never in the current one: "libz.so.1" is found, "plugin.so" beside the caller
// only as "./plugin.so".
QNL_EXPORT SharedLibrary* LoadSharedLibraryRaw(boost::filesystem::path path, int mode);

// The address of an exported symbol; null when the library has no such symbol.
QNL_EXPORT void* GetFunction(SharedLibrary* library, const char* name);

// Closes the handle and frees the record, whatever the loader answers; answers the loader's
// result (0 on success). A library opened elsewhere too stays loaded for the other users.
QNL_EXPORT int FreeSharedLibrary(SharedLibrary* library);
