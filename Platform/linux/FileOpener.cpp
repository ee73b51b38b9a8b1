#include "platform/FileOpener.h"

#include "ChildProcess.h"
#include "platform/FileManager.h"

#include <mutex>

namespace qnl::platform {

namespace {

const char* const kDefaultOpener = "xdg-open";

std::mutex& openerMutex()
{
    static std::mutex m;
    return m;
}

std::string& openerProgram()
{
    static std::string program = kDefaultOpener;
    return program;
}

} // namespace

bool FileOpener::openFile(const std::string& path)
{
    if (path.empty() || !FileManager::attributesOfItem(path))
        return false;
    std::string program;
    {
        std::lock_guard<std::mutex> lock(openerMutex());
        program = openerProgram();
    }
    const std::string absolute = fileUrlWithPath(path, false).path();
    const child::Result result = child::run({program, absolute}, false);
    return result.startError == 0 && result.status == 0;
}

void FileOpener::setOpenerProgram(const std::string& program)
{
    std::lock_guard<std::mutex> lock(openerMutex());
    openerProgram() = program.empty() ? kDefaultOpener : program;
}

} // namespace qnl::platform
