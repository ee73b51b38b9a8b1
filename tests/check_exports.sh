#!/usr/bin/env bash
# The shared library's dynamic symbol table holds the documented interface and nothing of
# its internals.
set -euo pipefail
lib="$1"
symbols="$(nm -D --defined-only "$lib" | awk '{print $3}' | c++filt)"
status=0
for required in LogWriter_init LogWriter_stop LogWriter_running LogWriter_trace LogWriter_debug \
    LogWriter_info LogWriter_warn LogWriter_error LogWriter_fatal LogWriter_logassert \
    LogWriter_setLogLevel LogWriter_getLogLevel LogWriter_Proxy LogWriterStub_Init \
    zipOpen zipOpenNewFileInZip zipWriteInFileInZip zipCloseFileInZip zipClose unzOpen \
    unzGoToFirstFile unzGoToNextFile unzGetCurrentFileInfo unzOpenCurrentFile unzReadCurrentFile \
    unzCloseCurrentFile unzClose zip_copyright unz_copyright; do
  grep -qx "$required" <<<"$symbols" || { echo "missing export: $required"; status=1; }
done
# A sample of the C++ interface, by qualified name.
names="$(sed -e 's/(.*//' -e 's/\[abi:[a-z0-9]*\]//g' <<<"$symbols")"
for required in Converter::ConvertToWString MacHelperUtils::ConvertNSStringToWString \
    Quenlar::SystemInfo::getSystemId Quenlar::SystemInfo::getClientId Quenlar::SystemInfo::getDateTime \
    Quenlar::PathUtils::getUserAppDataDirectory Quenlar::ArchiveUtils::zipFiles \
    Quenlar::VarnickLogUtils::createLogArchive Quenlar::USBToplogyUtils::writeUSBTopologyToFile \
    Quenlar::SystemUtils::WaitForAll Quenlar::SystemUtils::SetRegValueForKey Quenlar::FileInfo::getFileVersion \
    Quenlar::getAppTemporaryFolderUrl Quenlar::get_vid_pid_from_device_path LoadSharedLibrary FreeSharedLibrary \
    "typeinfo for Quenlar::SystemUtils::SystemObject" "typeinfo for Quenlar::SystemUtils::MacPlatformProcess"; do
  grep -qx "$required" <<<"$names" || { echo "missing export: $required"; status=1; }
done
# Internal names that must never be visible (matched on the name, not the parameter types).
leaks="$(grep -E 'LogWriter_AttemptLogForModule|LogWriter_GenerateUUID|formatMessage|setAppenderFilename|qnl::|log4cxx::|boost::|std::|testing::|NamedEvent|VarnickFrameworkUtil|QnlMacSystemInfo|generateNewSystemIDValue|getClientIdForUser|getVarnickDisplayVersion|Crypto|longtoa|longtostr|CustomLogWriter_(init|stop|running)' <<<"$names" || true)"
if [ -n "$leaks" ]; then echo "internal symbols exported:"; echo "$leaks"; status=1; fi
[ $status -eq 0 ] && echo "exports: $(wc -l <<<"$symbols") symbols, interface only"
exit $status
