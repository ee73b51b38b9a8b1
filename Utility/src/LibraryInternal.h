#pragma once

// The record behind SharedLibrary, for the library's own code. Not exported.

#include "Library.h"

struct SharedLibrary {
    void* handle;
};

// Wraps a loader handle that the caller already holds; the record then owns it and
// FreeSharedLibrary closes it.
SharedLibrary* CreateSharedLibraryFromHandle(void* handle);
