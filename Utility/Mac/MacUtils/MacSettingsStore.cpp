#include "SettingsStore.h"

#include "MacHelperUtils.h"

#include "platform/UserDefaults.h"

#include <optional>

using qnl::platform::PlatformString;
using qnl::platform::UserDefaults;

namespace Quenlar {
namespace SystemUtils {
namespace {

// The checks every call makes first, in this order: key, selector, store.
std::optional<UserDefaults> storeFor(RegType type, const std::wstring& key)
{
    if (key.empty())
        return std::nullopt;
    if (type != RegTypeUser && type != RegTypeMachine)
        return std::nullopt;
    return UserDefaults::standard();
}

// The UTF-8 form of the text; nullopt for text that has no platform string.
std::optional<std::string> storeText(const std::wstring& text)
{
    std::optional<PlatformString> string = MacHelperUtils::ConvertWStringToNSString(text);
    if (!string)
        return std::nullopt;
    return string->utf8();
}

} // namespace

bool SetRegValueForKey(RegType type, std::wstring& key, std::wstring& value)
{
    std::optional<UserDefaults> defaults = storeFor(type, key);
    if (!defaults)
        return false;
    const std::optional<std::string> storedKey = storeText(key);
    const std::optional<std::string> storedValue = storeText(value);
    if (!storedKey || !storedValue)
        return false;
    return defaults->setString(*storedKey, *storedValue);
}

bool GetRegValueForKey(RegType type, std::wstring& key, std::wstring& output)
{
    std::optional<UserDefaults> defaults = storeFor(type, key);
    if (!defaults)
        return false;
    const std::optional<std::string> storedKey = storeText(key);
    if (!storedKey)
        return false;
    const std::optional<UserDefaults::Value> object = defaults->objectForKey(*storedKey);
    const std::string* text = object ? std::get_if<std::string>(&*object) : nullptr;
    if (text == nullptr)
        return false;
    // A text value counts as found even when its bytes do not convert; output stays then.
    MacHelperUtils::ConvertNSStringToWString(PlatformString::fromUTF8(*text), output);
    return true;
}

bool RemoveRegValueForKey(RegType type, std::wstring& key)
{
    std::optional<UserDefaults> defaults = storeFor(type, key);
    if (!defaults)
        return false;
    const std::optional<std::string> storedKey = storeText(key);
    if (!storedKey)
        return false;
    return defaults->removeObject(*storedKey);
}

} // namespace SystemUtils
} // namespace Quenlar
