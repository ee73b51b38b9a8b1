/*
 * Derives language and region from the POSIX locale variables and asks ICU for the Windows number
 * of a locale. currentLocale picks one variable and hands it to parseLocaleName, while
 * preferredLanguages walks a list of its own with the same stripping and neutral test. Neutral or
 * unset variables end as empty results, not as errors.
 */
#include "platform/Locale.h"

#include "platform/Seam.h"

#include <unicode/uloc.h>
#include <unicode/utypes.h>

#include <optional>

namespace qnl::platform {
namespace {

// "en_GB.UTF-8@euro" => "en_GB"
std::string withoutCodesetAndModifier(const std::string& name)
{
    return name.substr(0, name.find_first_of(".@"));
}

bool isNeutral(const std::string& bare)
{
    return bare.empty() || bare == "C" || bare == "POSIX";
}

std::optional<std::string> firstSet(std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        std::optional<std::string> value = Seam::getEnv(name);
        // A variable set to nothing counts as unset, so an empty LC_ALL still lets LC_MESSAGES
        // decide.
        if (value && !value->empty())
            return value;
    }
    return std::nullopt;
}

} // namespace

LocaleInfo parseLocaleName(const std::string& name)
{
    LocaleInfo info;
    const std::string bare = withoutCodesetAndModifier(name);
    if (isNeutral(bare))
        return info;
    const size_t underscore = bare.find('_');
    info.language = bare.substr(0, underscore);
    if (underscore != std::string::npos)
        info.region = bare.substr(underscore + 1);
    // "_GB" has a region but no language; the region is dropped with it.
    if (info.language.empty())
        return LocaleInfo{};
    info.identifier = info.region.empty() ? info.language : info.language + "_" + info.region;
    return info;
}

LocaleInfo currentLocale()
{
    const std::optional<std::string> name = firstSet({"LC_ALL", "LC_MESSAGES", "LANG"});
    return name ? parseLocaleName(*name) : LocaleInfo{};
}

std::vector<std::string> preferredLanguages()
{
    std::vector<std::string> languages;
    const std::optional<std::string> list = Seam::getEnv("LANGUAGE");
    if (!list)
        return languages;
    size_t start = 0;
    // The <= admits one last pass at the end of the text: "de:" yields "de" and then an empty
    // entry, which the neutral test drops.
    while (start <= list->size()) {
        size_t end = list->find(':', start);
        if (end == std::string::npos)
            end = list->size();
        std::string entry = withoutCodesetAndModifier(list->substr(start, end - start));
        if (!isNeutral(entry)) {
            for (char& c : entry) {
                if (c == '_')
                    c = '-';
            }
            languages.push_back(entry);
        }
        start = end + 1;
    }
    return languages;
}

uint32_t windowsLocaleCode(const std::string& identifier)
{
    if (identifier.empty())
        return 0;
    char canonical[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    uloc_canonicalize(identifier.c_str(), canonical, sizeof canonical, &status);
    // The warning passes U_FAILURE, yet it means that canonical was filled without a terminator,
    // which uloc_getLCID needs.
    if (U_FAILURE(status) || status == U_STRING_NOT_TERMINATED_WARNING)
        return 0;
    return uloc_getLCID(canonical);
}

} // namespace qnl::platform
