#pragma once

// Which of the suite's frameworks hosts the library, found once while the library loads.
//
// The first loaded framework (in load order) whose path ends in "Varnex.framework",
// "VarnexSDK.framework" or "VarnexSDKLite.framework" is recorded; the latter two make
// this an SDK host. The object is read-only after construction, so any thread may use it.

#include <string>

class VarnickFrameworkUtil {
public:
    VarnickFrameworkUtil();
    ~VarnickFrameworkUtil();
    VarnickFrameworkUtil(const VarnickFrameworkUtil&) = delete;
    VarnickFrameworkUtil& operator=(const VarnickFrameworkUtil&) = delete;

    // SDK host: the framework path. Otherwise the main bundle's Contents folder (its
    // resource folder's parent), looked up anew on every call; empty when unknown.
    std::wstring getCurrentPath() const;
    // Copies source to destination when nothing is at destination; the outcome is not
    // examined.
    void copyDefaultConfigIfMissing(const std::wstring& source, const std::wstring& destination) const;

    // The located framework's path (empty when none) and whether it is an SDK framework.
    const std::wstring& frameworkPath() const { return m_frameworkPath; }
    bool isSdk() const { return m_sdk; }

private:
    std::wstring m_frameworkPath;
    bool m_sdk;
};
