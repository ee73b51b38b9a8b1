#pragma once

// The nodes that decide the default card, as alsa-lib reads configuration texts over its own
// alsa.conf and as the library's reader does, each written out as one comparable text:
//   "defaults.pcm.card=integer:1 pcm.default=string:cards.pcm.default ..." or "refused".
// For tests and fuzz targets that link alsa-lib (libasound2-dev); the library never does.

#include "linux/AsoundConfig.h"

#include <alsa/asoundlib.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QNL_ALSA_LEAKS_UNCHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QNL_ALSA_LEAKS_UNCHECKED 1
#endif
#if defined(QNL_ALSA_LEAKS_UNCHECKED)
#include <sanitizer/lsan_interface.h>
#endif

#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace qnl::test {

inline const char* const kAlsaDecisivePaths[] = {"defaults.pcm.card", "pcm.default", "pcm.default.type",
                                                 "pcm.default.card"};

inline std::string realText(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

// alsa-lib's own alsa.conf, as the installed package ships it.
inline const std::string& alsaBaseText()
{
    static const std::string text = [] {
        std::ifstream in("/usr/share/alsa/alsa.conf", std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }();
    return text;
}

inline bool alsaLoad(snd_config_t* top, const std::string& text)
{
    snd_input_t* in = nullptr;
    if (snd_input_buffer_open(&in, text.data(), static_cast<ssize_t>(text.size())) < 0)
        return false;
    const int err = snd_config_load(top, in);
    snd_input_close(in);
    return err >= 0;
}

inline void ignoreAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

// Silences alsa-lib's messages on refused texts (they go to stderr otherwise).
inline void quietAlsa()
{
    snd_lib_error_set_handler(&ignoreAlsaMessage);
}

// alsa-lib's tree of its alsa.conf, made once; each reading starts from a copy of it.
inline const snd_config_t* alsaBase()
{
    static snd_config_t* const base = [] {
        snd_config_t* top = nullptr;
        if (snd_config_top(&top) < 0 || !alsaLoad(top, alsaBaseText()))
            return static_cast<snd_config_t*>(nullptr);
        return top;
    }();
    return base;
}

inline std::string alsaLibReading(const std::vector<std::string>& files)
{
#if defined(QNL_ALSA_LEAKS_UNCHECKED)
    // alsa-lib 1.2.8 leaks the name of some definitions it refuses ("a =" leaks "a",
    // "defaults.pcm.card.x 1" leaks "card"): its fault, not the reader's.
    __lsan::ScopedDisabler alsaLibAllocations;
#endif
    snd_config_t* top = nullptr;
    if (alsaBase() == nullptr || snd_config_copy(&top, const_cast<snd_config_t*>(alsaBase())) < 0)
        return "no base";
    bool ok = true;
    for (const std::string& file : files)
        ok = ok && alsaLoad(top, file);
    std::string out;
    if (!ok) {
        out = "refused";
    } else {
        for (const char* path : kAlsaDecisivePaths) {
            snd_config_t* node = nullptr;
            out += out.empty() ? "" : " ";
            out += path;
            if (snd_config_search(top, path, &node) < 0) {
                out += "=absent";
                continue;
            }
            switch (snd_config_get_type(node)) {
            case SND_CONFIG_TYPE_INTEGER: {
                long v = 0;
                snd_config_get_integer(node, &v);
                out += "=integer:" + std::to_string(v);
                break;
            }
            case SND_CONFIG_TYPE_INTEGER64: {
                long long v = 0;
                snd_config_get_integer64(node, &v);
                out += "=integer:" + std::to_string(v);
                break;
            }
            case SND_CONFIG_TYPE_REAL: {
                double v = 0;
                snd_config_get_real(node, &v);
                out += "=real:" + realText(v);
                break;
            }
            case SND_CONFIG_TYPE_STRING: {
                const char* v = nullptr;
                snd_config_get_string(node, &v);
                out += std::string("=string:") + (v != nullptr ? v : "");
                break;
            }
            default:
                out += "=compound";
            }
        }
    }
    snd_config_delete(top);
    return out;
}

inline std::string readerReading(const std::vector<std::string>& files)
{
    using qnl::platform::asound::NodeType;
    qnl::platform::asound::Configuration config;
    for (const std::string& file : files)
        config.load(file);
    if (config.refused())
        return "refused";
    std::string out;
    for (const char* path : kAlsaDecisivePaths) {
        out += out.empty() ? "" : " ";
        out += path;
        const std::optional<qnl::platform::asound::Value> node = config.find(path);
        if (!node) {
            out += "=absent";
            continue;
        }
        switch (node->type) {
        case NodeType::Integer: out += "=integer:" + std::to_string(node->integer); break;
        case NodeType::Real: out += "=real:" + realText(node->real); break;
        case NodeType::String: out += "=string:" + std::string(node->text); break;
        case NodeType::Compound: out += "=compound"; break;
        }
    }
    return out;
}

} // namespace qnl::test
