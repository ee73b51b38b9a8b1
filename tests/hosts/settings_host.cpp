// Runs settings-store and identifier calls given on the command line, one answer line
// each, for tests that check what another process sees:
//   set KEY VALUE   => "set=true|false"
//   get KEY         => "get=true|false" and, when true, "value=..."
//   remove KEY      => "remove=true|false"
//   setmany PREFIX N => sets PREFIX0..PREFIX<N-1> to their own names; "setmany=<failures>"
//   systemid        => "systemid=..."
//   clientid TEXT   => "clientid=..."
// Texts cross as UTF-8.

#include "Converter.h"
#include "SettingsStore.h"
#include "SystemInfo.h"

#include <cstdlib>
#include <iostream>
#include <string>

using Quenlar::SystemUtils::RegTypeMachine;

namespace {

std::wstring wide(const char* text)
{
    return Converter::ConvertUTF8ToWString(text);
}

std::string narrow(const std::wstring& text)
{
    return Converter::ConvertToUTF8String(text);
}

const char* answer(bool value)
{
    return value ? "true" : "false";
}

} // namespace

// Commands run from left to right in one process, so "set k v get k" reads back what it has just
// stored. An error stops the run with status 2, but the commands before it have already taken
// effect.
int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string command = argv[i];
        // Takes the next word and moves the loop's own index, so the loop goes on at the next
        // command rather than at an argument. Exits at once when no word is left, before the store
        // is called for that command.
        const auto argument = [&]() -> const char* {
            if (i + 1 >= argc) {
                std::cerr << "missing argument for " << command << "\n";
                std::exit(2);
            }
            return argv[++i];
        };
        if (command == "set") {
            // Key and value are read in separate statements because each call advances the index;
            // as arguments of one call their order would not be fixed.
            std::wstring key = wide(argument());
            std::wstring value = wide(argument());
            std::cout << "set=" << answer(Quenlar::SystemUtils::SetRegValueForKey(RegTypeMachine, key, value)) << "\n";
        } else if (command == "get") {
            std::wstring key = wide(argument());
            std::wstring value;
            const bool found = Quenlar::SystemUtils::GetRegValueForKey(RegTypeMachine, key, value);
            // The value line follows only when the key was found, so a stored empty text
            // ("value=") differs from a missing key.
            std::cout << "get=" << answer(found) << "\n";
            if (found)
                std::cout << "value=" << narrow(value) << "\n";
        } else if (command == "remove") {
            std::wstring key = wide(argument());
            std::cout << "remove=" << answer(Quenlar::SystemUtils::RemoveRegValueForKey(RegTypeMachine, key)) << "\n";
        } else if (command == "setmany") {
            const std::string prefix = argument();
            // A count that is not a number reads as 0, so nothing is set and the answer is
            // "setmany=0".
            const int count = std::atoi(argument());
            int failures = 0;
            for (int n = 0; n < count; ++n) {
                // "setmany p 3" sets p0, p1 and p2, each to its own name, so a reader can work out
                // the expected value from the key.
                std::wstring key = wide((prefix + std::to_string(n)).c_str());
                std::wstring value = key;
                // Adds one for each refused call and carries on, so 0 means that all were stored.
                failures += Quenlar::SystemUtils::SetRegValueForKey(RegTypeMachine, key, value) ? 0 : 1;
            }
            std::cout << "setmany=" << failures << "\n";
        } else if (command == "systemid") {
            std::wstring id;
            Quenlar::SystemInfo::getSystemId(id);
            std::cout << "systemid=" << narrow(id) << "\n";
        } else if (command == "clientid") {
            std::wstring text = wide(argument());
            std::wstring id;
            Quenlar::SystemInfo::getClientId(id, text, false);
            std::cout << "clientid=" << narrow(id) << "\n";
        } else {
            std::cerr << "unknown command " << command << "\n";
            return 2;
        }
    }
    return 0;
}
