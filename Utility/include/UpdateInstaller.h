#pragma once

// Installing an update of the suite from a disk image.
//
// The update image holds a volume named "Quenlar Software" whose top folder holds the
// installer package "Quenlar Software.pkg". Attached below a mount root M, the package is
// M/Quenlar Software/Quenlar Software.pkg.
//
// Errors travel through `error` out-parameters (null: not asked). A value is stored there
// only on failure, so reset it to std::nullopt before a call. The library's own errors carry
// the message as domain and code 0:
//   "dmg attach error"                              the image could not be attached
//   "Can't open 'Quenlar Software.pkg'"             the package could not be opened
//   "Can't launch silent update with applescript"   the privileged command could not run;
//                                                   userInfo holds "message" and "number"
// Only startInstallAndExitWithDMG logs.
//
// Everything runs on the calling thread; nothing is shared between calls. Nothing detaches
// an attached image or removes the folders made here.

#include "FileUrl.h"
#include "PlatformError.h"
#include "QnlExport.h"

#include <optional>
#include <string>

namespace Quenlar {
namespace SystemUtils {

// --- Update installation from a disk image ---

// A new folder named by a globally unique string in the system temporary folder. The URL is
// answered even when the folder could not be made; then error receives the platform's error.
QNL_EXPORT qnl::platform::FileUrl createUniqueTemporaryDirectory(std::optional<qnl::platform::PlatformError>* error);

// Attaches the image (a UTF-8 path) below mountRoot, an existing folder, and waits until that
// is done. Fails with "dmg attach error" when the image is not attached.
QNL_EXPORT void mountDMG(const std::string& imagePath, const qnl::platform::FileUrl& mountRoot,
                         std::optional<qnl::platform::PlatformError>* error);

// Opens the package below mountRoot with its default application; returns once the opener
// has taken it, without waiting for the installation.
QNL_EXPORT void runInstallerForVolumePath(const qnl::platform::FileUrl& mountRoot,
                                          std::optional<qnl::platform::PlatformError>* error);

// Starts the system installer on the package below mountRoot, with administrator rights and
// in the background (`installer -package <package> -target /`); returns once it is started.
QNL_EXPORT void runSilentInstallerForVolumePath(const qnl::platform::FileUrl& mountRoot,
                                                std::optional<qnl::platform::PlatformError>* error);

// Attaches the image below a new folder inside the application's "temporary" folder and
// starts its installer, interactively or silently. 0 once the installer is started; -1 after
// logging "Dorvel update error: " and the error's domain. The process is not ended.
QNL_EXPORT int startInstallAndExitWithDMG(const std::string& imagePath, bool interactive);

} // namespace SystemUtils
} // namespace Quenlar
