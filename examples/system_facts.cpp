/*
 * Queries the library for facts about the user, computer, network and audio devices and prints one
 * labelled line for each. Most queries fill a wide string and return whether the fact is known;
 * line then prints the value or "(unknown)". Texts go through one of two converters: narrow for
 * real wide text, bytes for text widened byte by byte, and swapping them would garble non-ASCII
 * characters.
 */
#include "Sections.h"

#include "Converter.h"
#include "SystemInfo.h"

#include <iostream>
#include <string>

using Quenlar::SystemInfo;

namespace {

std::string narrow(const std::wstring& text)
{
    return Converter::ConvertToUTF8String(text);
}

// Widened texts hold one UTF-8 byte per unit; turned back byte by byte they are UTF-8 again.
std::string bytes(const std::wstring& text)
{
    return Converter::ConvertToString(text);
}

// With known false the value is ignored, so callers may pass whatever a failed query left behind.
void line(const char* label, bool known, const std::string& value)
{
    std::cout << "   " << label << ": " << (known ? value : std::string("(unknown)")) << "\n";
}

} // namespace

void showSystemFacts()
{
    std::cout << "\n== System facts\n";

    std::wstring user;
    // The query gets its own statement because C++ leaves the order of argument evaluation open:
    // inside the call to line, narrow(user) could run before user was filled.
    const bool userKnown = SystemInfo::getCurrentUserId(user);
    line("user", userKnown, narrow(user));
    std::cout << "   administrator: " << (SystemInfo::isUserAdmin() ? "yes" : "no") << "\n";

    std::wstring computer;
    const bool computerKnown = SystemInfo::getComputerName(computer);
    line("computer name", computerKnown, narrow(computer));
    std::wstring domain;
    const bool domainKnown = SystemInfo::getDomainName(domain);
    line("DNS domain", domainKnown, narrow(domain));

    std::wstring processor;
    const bool processorKnown = SystemInfo::getProcessorInfo(processor);
    line("processor", processorKnown, bytes(processor));
    std::wstring model;
    std::wstring machine;
    SystemInfo::getComputerSystemInfo(model, machine);
    // This query's outcome is judged by its outputs: an empty string counts as unknown, separately
    // for model and machine.
    line("model", !model.empty(), bytes(model));
    line("machine", !machine.empty(), bytes(machine));

    std::wstring address;
    const bool addressKnown = SystemInfo::getIpAddress(address);
    line("IPv4 address", addressKnown, bytes(address));
    std::cout << "   wireless connected: " << (SystemInfo::getWirelessConnected() ? "yes" : "no") << "\n";

    std::wstring soundMaker;
    SystemInfo::getSoundCardInfo(soundMaker);
    line("built-in sound hardware by", true, bytes(soundMaker));
    std::wstring output;
    std::wstring input;
    // Each query runs before its outputs are printed.
    const bool both = SystemInfo::getDefaultAudioDevices(output, input);
    // The output device is judged by its own text, the input device by the joint result, so a
    // failed query can still show an output name.
    line("default output device", !output.empty(), bytes(output));
    line("default input device", both, bytes(input));
    std::cout << "   default device ids: output " << Quenlar::getDefaultDevice(Quenlar::AudioMixerRoute_Output)
              << ", input " << Quenlar::getDefaultDevice(Quenlar::AudioMixerRoute_Input) << "\n";
}
