# Bundle layouts for the path tests. The host program is copied into X.app/Contents/MacOS/
# and finds the library copied next to it through these run paths, relative to the
# program's own folder, like an installed application does.
set(QNL_PATHS_HOST_RPATH
  "$ORIGIN/../Frameworks/Varnex.framework"
  "$ORIGIN/../Frameworks/Varnex.framework/Versions/A"
  "$ORIGIN/../Frameworks/VarnexSDK.framework"
  "$ORIGIN/../Frameworks/VarnexSDKLite.framework"
  "$ORIGIN/../Frameworks/OtherVarnex.framework"
  "$ORIGIN/../lib"
  "$ORIGIN")
set_target_properties(paths_host PROPERTIES
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "${QNL_PATHS_HOST_RPATH}")

# Loaded before the library (LD_PRELOAD) to put another framework first in load order.
add_library(qnl_paths_plain_module MODULE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/paths/plain_module.cpp)

foreach(test MacPathUtils_test MacUserPathUtils_test)
  if(NOT TARGET ${test})
    continue()
  endif()
  add_dependencies(${test} paths_host qnl_paths_plain_module QuenlarUtility)
  target_compile_definitions(${test} PRIVATE
    QNL_PLAIN_MODULE="$<TARGET_FILE:qnl_paths_plain_module>"
    QNL_LIBRARY_SONAME="$<TARGET_SONAME_FILE_NAME:QuenlarUtility>")
endforeach()
