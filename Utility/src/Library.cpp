#include "LibraryInternal.h"

#include "LogWriter.h"
#include "cpp/CppUtility.h"

#include <dlfcn.h>

#include <string>

SharedLibrary* CreateSharedLibraryFromHandle(void* handle)
{
    return new SharedLibrary{handle};
}

boost::filesystem::path MangleSharedLibraryFileName(boost::filesystem::path path)
{
    if (path.extension() == ".dll")
        path.replace_extension(".so");
    return path;
}

SharedLibrary* LoadSharedLibrary(boost::filesystem::path path, int mode)
{
    return LoadSharedLibraryRaw(MangleSharedLibraryFileName(std::move(path)), mode);
}

SharedLibrary* LoadSharedLibraryRaw(boost::filesystem::path path, int mode)
{
    void* handle = ::dlopen(path.c_str(), mode);
    if (handle == nullptr) {
        // Read at once: the next loader call on this thread replaces the text.
        const char* reason = ::dlerror();
        // The path is written quoted, '&' escaping '"' and '&', so that the file name stays
        // readable whatever it holds.
        const std::string message =
            CppUtility::StreamToString("open library ", path, " dlopen error: ", reason ? reason : "", "\n");
        LogWriter_error(message.c_str(), "LoadSharedLibraryRaw", "<>");
        return nullptr;
    }
    return CreateSharedLibraryFromHandle(handle);
}

void* GetFunction(SharedLibrary* library, const char* name)
{
    return ::dlsym(library->handle, name);
}

int FreeSharedLibrary(SharedLibrary* library)
{
    const int result = ::dlclose(library->handle);
    delete library;
    return result;
}
