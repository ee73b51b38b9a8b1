include(CMakePackageConfigHelpers)

# The installed headers, listed: each declares only what the library exports (or inline
# code a consumer compiles itself). They install flat under include/QuenlarUtility; the
# library's sources include them by file name, so a consumer's includes read the same.
set(QNL_PUBLIC_HEADERS
  Include/LogLevel.h
  Include/QnlExport.h
  Include/funclog.h
  Include/cpp/CppUtility.h
  LogWriter/CustomLogWriter.h
  LogWriter/LogWriter.h
  Platform/public/FileUrl.h
  Platform/public/PlatformError.h
  Platform/public/PlatformString.h
  Utility/Mac/MacUtils/MacHelperUtils.h
  Utility/Mac/MacUtils/MacPlatformMainQueue.h
  Utility/Mac/MacUtils/MacSystemUtils.h
  Utility/Mac/MacUtils/QnlMacBluetoothManager.h
  Utility/include/ArchiveUtils.h
  Utility/include/FileInfo.h
  Utility/include/PathUtils.h
  Utility/include/SettingsStore.h
  Utility/include/SystemInfo.h
  Utility/include/SystemUtils.h
  Utility/include/USBToplogyUtils.h
  Utility/include/UpdateInstaller.h
  Utility/include/VarnickLogUtils.h
  Utility/src/Converter.h
  Utility/src/Library.h)
list(TRANSFORM QNL_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/)

install(TARGETS QuenlarUtility EXPORT QuenlarUtilityTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QuenlarUtility)
install(FILES ${QNL_PUBLIC_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/QuenlarUtility)
install(EXPORT QuenlarUtilityTargets NAMESPACE Quenlar::
  FILE QuenlarUtilityTargets.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QuenlarUtility)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/QuenlarUtilityConfig.cmake.in
  ${PROJECT_BINARY_DIR}/QuenlarUtilityConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QuenlarUtility)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/QuenlarUtilityConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/QuenlarUtilityConfig.cmake
  ${PROJECT_BINARY_DIR}/QuenlarUtilityConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/QuenlarUtility)

# The .pc file finds its prefix from where it lies, so an installed tree can be moved.
file(RELATIVE_PATH QNL_PC_PREFIX_REL "${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig" "${CMAKE_INSTALL_PREFIX}")
string(REGEX REPLACE "/$" "" QNL_PC_PREFIX_REL "${QNL_PC_PREFIX_REL}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/QuenlarUtility.pc.in
  ${PROJECT_BINARY_DIR}/QuenlarUtility.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/QuenlarUtility.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# The default logging configuration travels with the library.
install(FILES ${PROJECT_SOURCE_DIR}/examples/config/log4cxx.xml
  DESTINATION ${CMAKE_INSTALL_DATADIR}/QuenlarUtility)
