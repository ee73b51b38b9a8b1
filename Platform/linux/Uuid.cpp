#include "platform/Uuid.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cctype>
#include <exception>

namespace qnl::platform {

std::optional<std::string> makeUuidString()
{
    try {
        boost::uuids::random_generator generate;
        std::string text = boost::uuids::to_string(generate());
        std::transform(text.begin(), text.end(), text.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        return text;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace qnl::platform
