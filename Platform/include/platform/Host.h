#pragma once

// The machine's names: its host name, the name it shows to people, and its DNS domain.
//
// Thread-safe: every call reads its sources afresh (files through Seam, the host name through
// Kernel.h) and keeps nothing.

#include <optional>
#include <string>

namespace qnl::platform {

// The kernel's host name ("box.example.com" or "box"); nothing when it is unknown.
std::optional<std::string> hostName();

// The name the machine shows to people: PRETTY_HOSTNAME of /etc/machine-info when that is
// set and not empty ("Ann's Laptop"), else hostName().
std::optional<std::string> computerName();

// The DNS domain of the network configuration, from /etc/resolv.conf as the resolver reads
// it: of the "search" and "domain" lines the last one decides, a "search" line by its first
// entry ("search corp.example.com example.com" => "corp.example.com"). A final dot is
// dropped; the root domain (".", as "search ." says when there is no search domain) counts
// as none. With no domain there, the host name after its first dot ("box.example.com" =>
// "example.com"). Nothing when neither gives one.
std::optional<std::string> dnsDomainName();

// The domain that a resolver configuration's text gives, as dnsDomainName() reads
// /etc/resolv.conf; nothing when it gives none. Looks at the text alone.
std::optional<std::string> resolvConfDomain(const std::string& text);

} // namespace qnl::platform
