/*
 * Hands an existing item to the configured opener program, or to xdg-open if none is set, and
 * reports success only if the program started and ended with status 0.
 */
#include "platform/FileOpener.h"

#include "ChildProcess.h"
#include "platform/FileManager.h"
#include "platform/Overrides.h"

namespace qnl::platform {

namespace {

const char* const kDefaultOpener = "xdg-open";

} // namespace

bool FileOpener::openFile(const std::string& path)
{
    if (path.empty() || !FileManager::attributesOfItem(path))
        return false;
    const std::string& chosen = overrides().openerProgram;
    const std::string program = chosen.empty() ? kDefaultOpener : chosen;
    // An absolute path starts with a slash, so a file named "-x" cannot be taken for an option.
    const std::string absolute = fileUrlWithPath(path, false).path();
    const child::Result result = child::run({program, absolute}, false);
    return result.startError == 0 && result.status == 0;
}

} // namespace qnl::platform
