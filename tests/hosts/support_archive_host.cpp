// Child process for the support-archive tests, run with a fake HOME.
//
//   support_archive_host logs
//       prints the logs folder the archive reads (exit 1 when there is none)
//   support_archive_host archive ARCHIVE REPORT_FILE SCAN
//       builds the archive at ARCHIVE (UTF-8; each "@D800@" becomes a lone surrogate unit)
//       from the UTF-8 text of REPORT_FILE, SCAN "1" or "0"; exit 3 with the message when a
//       filesystem_error reaches the caller

#include "Converter.h"
#include "PathUtils.h"
#include "VarnickLogUtils.h"

#include <boost/filesystem.hpp>

#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

std::wstring widePath(const std::string& text)
{
    const std::string marker = "@D800@";
    std::wstring result;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(marker, start)) != std::string::npos; start = at + marker.size()) {
        result += Converter::ConvertUTF8ToWString(text.substr(start, at - start));
        result += static_cast<wchar_t>(0xD800);
    }
    return result + Converter::ConvertUTF8ToWString(text.substr(start));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "logs") == 0) {
        std::string folder;
        if (Quenlar::PathUtils::getUserAppDataDirectory(folder) != 0)
            return 1;
        std::cout << folder << "/Quenlar/Logs" << std::flush;
        return 0;
    }
    if (argc == 5 && std::strcmp(argv[1], "archive") == 0) {
        std::ifstream in(argv[3], std::ios::binary);
        std::ostringstream report;
        report << in.rdbuf();
        try {
            Quenlar::VarnickLogUtils::createLogArchive(widePath(argv[2]), Converter::ConvertUTF8ToWString(report.str()),
                                                      std::strcmp(argv[4], "1") == 0);
        } catch (const boost::filesystem::filesystem_error& error) {
            std::cout << "filesystem_error: " << error.what() << std::flush;
            return 3;
        }
        return 0;
    }
    std::cerr << "usage: support_archive_host logs | archive ARCHIVE REPORT_FILE SCAN\n";
    return 2;
}
