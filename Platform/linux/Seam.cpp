#include "platform/Seam.h"

#include <cstdlib>

namespace qnl::platform {
namespace {

struct State {
    std::string root = "/";
    std::optional<std::map<std::string, std::string>> environment;
};

State& state()
{
    static State instance;
    return instance;
}

} // namespace

const std::string& Seam::root()
{
    return state().root;
}

std::string Seam::path(const std::string& absolute)
{
    const std::string& base = state().root;
    if (base == "/" || base.empty())
        return absolute;
    if (!absolute.empty() && absolute.front() == '/')
        return (base.back() == '/' ? base.substr(0, base.size() - 1) : base) + absolute;
    return base + (base.back() == '/' ? "" : "/") + absolute;
}

std::optional<std::string> Seam::getEnv(const std::string& name)
{
    const State& s = state();
    if (s.environment) {
        auto it = s.environment->find(name);
        if (it == s.environment->end())
            return std::nullopt;
        return it->second;
    }
    if (const char* value = std::getenv(name.c_str()))
        return std::string(value);
    return std::nullopt;
}

void Seam::setRoot(const std::string& root)
{
    state().root = root.empty() ? "/" : root;
}

void Seam::setEnvironment(std::map<std::string, std::string> table)
{
    state().environment = std::move(table);
}

void Seam::useProcessEnvironment()
{
    state().environment.reset();
}

} // namespace qnl::platform
