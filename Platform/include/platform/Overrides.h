#pragma once

// What a test puts in place of the machine: the one registry of the platform layer's test
// hooks.
//
// Every reader of the layer that a test can redirect asks overrides() for it: the fixture
// root and environment table behind Seam, and each facility's replacement source. A field
// left at its default means "the machine's own" (root "/", the process environment, the
// system's clock, uname, the user database, getifaddrs, the sound cards' control devices,
// the built-in disk-image tool, the kernel's Bluetooth view, the dynamic loader's list,
// "xdg-open", "/usr/bin/pkexec", the effective user id). Production installs nothing.
//
// Thread-safety: overrides() may be called from any thread at any time; it costs one atomic
// load. installOverrides() publishes a complete struct with release order, so a reader sees
// every field of it; but it and any change to an installed struct belong before the code
// under test starts (or after it has stopped): a reader may keep a reference into the struct
// for the length of its call. Tests install through qnl::test::ScopedOverrides, which
// restores what was there before.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qnl::platform {

class AccountSource;
class AudioControlSource;
class BluetoothAdapterSource;
class Clock;
class DiskImageTool;
class InterfaceAddressSource;
class KernelSource;

struct Overrides {
    // Prefix of every absolute system path the file-backed readers open (Seam.h); empty
    // reads as "/".
    std::string root = "/";
    // The environment as Seam::getEnv() sees it; nullopt reads the process environment.
    std::optional<std::map<std::string, std::string>> environment;

    // Replacement sources, each left in the test's keeping (it must outlive its
    // installation); null means the system's.
    const Clock* clock = nullptr;
    const KernelSource* kernel = nullptr;
    const AccountSource* accounts = nullptr;
    const InterfaceAddressSource* interfaceAddresses = nullptr;
    const AudioControlSource* audioControls = nullptr;
    DiskImageTool* diskImageTool = nullptr;
    // Read by every Bluetooth central manager at each update.
    std::shared_ptr<BluetoothAdapterSource> bluetoothAdapters;

    // The names of the loaded shared objects, in load order, the program itself excluded
    // (Bundle::loadedFrameworks()); empty means the dynamic loader's list.
    std::function<std::vector<std::string>()> loadedObjects;

    // The program that opens a file (FileOpener.h): a name looked up on PATH, or a path;
    // empty means "xdg-open".
    std::string openerProgram;
    // The elevation program of PrivilegedShell; empty means "/usr/bin/pkexec".
    std::string elevationProgram;
    // Whether the process counts as having administrator rights; nullopt asks the system.
    std::optional<bool> alreadyAdministrator;
};

// The overrides in force: a default Overrides (nothing overridden) unless some are installed.
const Overrides& overrides();

// Installs `next` (null: none) and answers what was installed before (null: none). `next`
// stays in the caller's keeping and must outlive its installation.
const Overrides* installOverrides(const Overrides* next);

} // namespace qnl::platform
