#include "ArchiveUtils.h"
#include "Converter.h"
#include "Library.h"
#include "LogWriter.h"
#include "SystemInfo.h"
#include "funclog.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

// consumer CONFIG LOGFOLDER: logs one line and finds it in the main log.
int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    if (LogWriter_init(argv[1], argv[2], "Consumer", nullptr) != 0)
        return 3;
    {
        funclog trace(__PRETTY_FUNCTION__);
        LogWriter_warn("installed copy works", "consumer", "Unitkeeper");
    }
    std::ifstream in(std::string(argv[2]) + "/Consumer.log");
    std::stringstream text;
    text << in.rdbuf();
    const bool found = text.str().find("consumer - installed copy works") != std::string::npos;
    std::puts(found ? "found" : "missing");
    if (!found)
        return 4;
    // The C++ groups link from the installed copy too.
    if (Converter::ConvertToHexFormattedStr(255) != "FF" || Quenlar::SystemInfo::getDateTime().empty())
        return 5;
    // Library.h's boost::filesystem::path values work with only what the package brings.
    if (MangleSharedLibraryFileName("plug-in.dll").filename().string() != "plug-in.so")
        return 7;
    const std::string packed = Quenlar::ArchiveUtils::compress_string_deflate("consumer consumer consumer");
    return packed.empty() ? 6 : 0;
}
