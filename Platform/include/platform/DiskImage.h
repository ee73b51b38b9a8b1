#pragma once

// Attaching a disk image below a mount root, in place of the system's disk-image tool.
//
// The built-in tool reads ISO 9660 images: it makes the volume's folder "<mount root>/<volume
// name>" and fills it with the image's files, folders and symbolic links. The volume name is
// the Joliet volume identifier when the image has one (it keeps case and spaces), else the
// primary one, trailing spaces removed. The volume appears whole or not at all: it is filled
// in a hidden folder of the mount root and renamed into place at the end.
//
// Nothing of an image lands outside its volume folder. An image is refused, and nothing of it
// is left, when its volume name is not one plain path component, when an entry's name is
// absolute or climbs with "..", when a symbolic link is absolute or climbs out of the volume
// (".." is allowed only as the leading part of a link, and not above the volume's top), when
// an entry is a device, pipe or socket, or when a folder of that name is already there.
// Files get the permission bits of the image without set-id bits, owned by the caller.
//
// Like the tool it stands for, the built-in tool reports why an image could not be attached
// on the process's standard error.
//
// Thread-safety: attach() may run on several threads at once for different mount roots.
// Tests install a tool of their own through Overrides::diskImageTool (Overrides.h).

#include <string>

namespace qnl::platform {

struct AttachResult {
    enum class Status {
        NotStarted, // the tool could not be started at all
        Failed,     // it ran, and attached nothing
        Attached,
    };
    Status status = Status::NotStarted;
    std::string volumePath; // when attached: the volume's folder
    std::string reason;     // when not attached: why, in a few words
};

class DiskImageTool {
public:
    virtual ~DiskImageTool() = default;
    // Attaches the image at imagePath below mountRoot, an existing folder; blocks until done.
    virtual AttachResult attach(const std::string& imagePath, const std::string& mountRoot) = 0;
};

// The tool in use: the built-in one unless a test installed another.
DiskImageTool& diskImageTool();

} // namespace qnl::platform
