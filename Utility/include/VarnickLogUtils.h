#pragma once

// The support archive: the suite's log files, a system report composed by the host and,
// on request, a USB/HID snapshot, bundled into one flat zip file for support staff.
//
// The files come from the logs folder, the per-user application-data directory followed by
// "/Quenlar/Logs" (its subfolders are not read). The report is first written there as
// "FullSystemInfo.txt" (UTF-8), and with the folder scan the snapshot as "UsbTopology.txt";
// both files stay there afterwards.
//
// With the folder scan the archive takes, in the folder's listing order, each regular file
// (links followed) whose whole name matches one of these regular expressions:
//   Varnick.log.*   Varnick.xml.*   QuenlarDFU.log.*   Quenlar_.*\.log   crashdump.dmp
//   UsbTopology.txt   FullSystemInfo.txt   QNLSkyrelay*.log.*   Unitkeeper*.log.*
//   Flashkeeper*.log.*   Tallykeeper*.log.*
// (regular expressions, not wildcards: "Quenlar_.*\.log" takes Quenlar_Setup.log but not
// Quenlar_Setup.log.1). Without it the archive takes "FullSystemInfo.txt" and, only when a
// "Varnick.log.txt" is in the folder, "Varnick.log", "QNLSkyrelay.log", "Unitkeeper.log",
// "Flashkeeper.log" and "Tallykeeper.log", whether or not they exist.
//
// Not thread-safe: two calls at the same time write the same report and snapshot files.

#include "QnlExport.h"

#include <string>

namespace Quenlar {

class QNL_EXPORT VarnickLogUtils {
public:
    // Replaces the file at archivePath with a new support archive. Whether the archive was
    // made is not reported: an archive path whose folder is missing, or that is not valid
    // Unicode, gives no archive and no error. The old archive is removed in any case.
    // Throws boost::filesystem::filesystem_error when, with the scan, the logs folder cannot
    // be listed (missing, not a folder, not readable) or an entry's status cannot be read,
    // and when, without it, "Varnick.log.txt" cannot be tested for; no archive is written
    // then, but the report and snapshot files have been.
    static void createLogArchive(std::wstring archivePath, std::wstring systemReport, bool scanFolder);
};

} // namespace Quenlar
