# The sound configuration's reader is compared with alsa-lib itself, linked into its test alone.
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)
target_link_libraries(AudioDevices_test PRIVATE PkgConfig::ALSA)
