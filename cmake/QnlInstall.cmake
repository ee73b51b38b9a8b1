include(CMakePackageConfigHelpers)

# Public headers install flat under include/QuenlarUtility; the library's sources include
# them by file name, so a consumer's includes read the same as the library's own.
set(QNL_PUBLIC_HEADERS)
foreach(dir Include Include/cpp LogWriter Utility/src Utility/include Utility/Mac/MacUtils)
  file(GLOB hdrs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${dir}/*.h)
  list(APPEND QNL_PUBLIC_HEADERS ${hdrs})
endforeach()
# Platform headers that exported declarations need (the platform string value type).
file(GLOB qnl_public_platform CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/Platform/public/*.h)
list(APPEND QNL_PUBLIC_HEADERS ${qnl_public_platform})
list(FILTER QNL_PUBLIC_HEADERS EXCLUDE REGEX "/([^/]*(Private|Internal)[^/]*|Crypto)\\.h$")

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
