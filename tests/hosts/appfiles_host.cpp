// Prints the themes folder and configuration file this process is given, as "key=value"
// lines, and whether the themes folder exists afterwards.

#include "Converter.h"
#include "PathUtils.h"

#include <sys/stat.h>

#include <iostream>

int main()
{
    using Quenlar::PathUtils;
    const std::string themes = Converter::ConvertToUTF8String(PathUtils::getThemesDirectory());
    std::cout << "themes=" << themes << "\n";
    std::cout << "themesconfig=" << Converter::ConvertToUTF8String(PathUtils::getThemesConfigFilePath()) << "\n";
    struct stat info {};
    std::cout << "themes.exists=" << (::stat(themes.c_str(), &info) == 0 ? "yes" : "no") << "\n";
    return 0;
}
