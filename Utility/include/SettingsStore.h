#pragma once

// The settings store: small named text values that outlive the process, kept in the
// calling process's own defaults domain (so processes with different domains do not share
// values). On this platform the domain is the host bundle's identifier, else the process
// name, and its values live in ~/Library/Preferences/<domain>.plist.
//
// Keys and values are wide text (UTF-32). Only text values are written, and only text
// values are read back: a number, boolean, date, data, array or dictionary found under a
// key (say, one written by another tool) reads as absent.
//
// Each change is on disk when the call returns; concurrent changes from other threads or
// processes are not lost. Nothing is logged, no state is kept in memory, and any thread
// may call.

#include "QnlExport.h"

#include <string>

namespace Quenlar {
namespace SystemUtils {

// The store selector. Both values address the same store, with no difference between
// them; any other value makes every call fail.
enum RegType : int {
    RegTypeUser = 0,
    RegTypeMachine = 1,
};

// Stores value under key. False, with nothing written, for an empty key, a selector other
// than 0 or 1, no home folder, a key or value that is no valid text (a unit that is no
// code point) or holds U+0000, or a value that could not be written to disk.
QNL_EXPORT bool SetRegValueForKey(RegType type, std::wstring& key, std::wstring& value);

// True when a text value is stored under key; output then holds it. On false output keeps
// its previous content (also, with true, when the stored bytes are no valid UTF-8).
QNL_EXPORT bool GetRegValueForKey(RegType type, std::wstring& key, std::wstring& output);

// Removes key; true also when it was not there. False for the same argument errors as
// SetRegValueForKey, or when the change could not be written to disk.
QNL_EXPORT bool RemoveRegValueForKey(RegType type, std::wstring& key);

} // namespace SystemUtils
} // namespace Quenlar
