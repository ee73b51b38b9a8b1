#pragma once

// Versions of the suite's files.

#include "QnlExport.h"

#include <string>

namespace Quenlar {

class QNL_EXPORT FileInfo {
public:
    FileInfo() = delete;

    // The version of the file at path (UTF-8; "~" and "." components are resolved first):
    // - an application bundle ("*.app", any letter case): its "CFBundleVersion";
    // - a plug-in ("*.so", any letter case): the text its exported "QNL_GetDllVersion"
    //   answers (the plug-in is loaded for the call and closed again);
    // - anything else, a path that does not exist, a null or empty path, or a version that is
    //   missing or empty: defaultVersion (null counts as empty).
    // Nothing is thrown or logged, except the loader's reason when a plug-in will not open.
    // Any thread; a plug-in's load-time code runs on the calling thread.
    static std::string getFileVersion(const char* path, const char* defaultVersion);
};

} // namespace Quenlar
