#pragma once

// The user's locale and preferred languages, read from the environment as the C library
// would pick them: LC_ALL, else LC_MESSAGES, else LANG (the first one set and not empty);
// preferred languages from LANGUAGE. Names are parsed rather than loaded with setlocale, so
// the answer does not depend on which locales the machine has installed, and the process's
// own locale is never changed.
//
// Thread-safe (reads the environment through Seam).

#include <cstdint>
#include <string>
#include <vector>

namespace qnl::platform {

struct LocaleInfo {
    std::string language;   // "en"; empty for the C and POSIX locales or when nothing is set
    std::string region;     // "GB"; empty when the name has none
    std::string identifier; // "en_GB"; the language alone without a region; empty with no language
};

// "en_GB.UTF-8@euro" => {"en", "GB", "en_GB"}; "de" => {"de", "", "de"}; "C.UTF-8" => {}.
LocaleInfo parseLocaleName(const std::string& name);

LocaleInfo currentLocale();

// LANGUAGE's entries in order, as language tags: "en_GB.UTF-8:fr" => {"en-GB", "fr"}.
// Empty entries and the C and POSIX locales are skipped; empty when LANGUAGE is not set.
std::vector<std::string> preferredLanguages();

// The Windows locale code (LCID) ICU knows for a locale identifier after canonicalising
// it: "en_GB" => 0x0809, "de_AT" => 0x0C07; 0 when ICU knows none.
uint32_t windowsLocaleCode(const std::string& identifier);

} // namespace qnl::platform
