// Prints the default audio devices as the shared library answers them, one "key=value" line
// each, for tests that run it with their own sound server, or none, or no usable libpulse.

#include "Converter.h"
#include "SystemInfo.h"

#include <iostream>

int main()
{
    std::wstring output;
    std::wstring input;
    const bool both = Quenlar::SystemInfo::getDefaultAudioDevices(output, input);
    std::cout << "both=" << both << "\n"
              << "outputName=" << Converter::ConvertToString(output) << "\n"
              << "outputId=" << Quenlar::getDefaultDevice(Quenlar::AudioMixerRoute_Output) << "\n";
    return 0;
}
