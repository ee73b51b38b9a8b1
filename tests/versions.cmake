# Plug-in fixtures for the shared-library and version tests, one per behaviour of the
# version export (see fixtures/versions/plugin.cpp).
set(QNL_VERSION_PLUGINS version empty null notutf8 nonascii noexport unresolved)
set(QNL_VERSION_PLUGIN_DEFINITIONS)
set(kind 1)
foreach(plugin ${QNL_VERSION_PLUGINS})
  set(target qnl_versions_plugin_${plugin})
  add_library(${target} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/versions/plugin.cpp)
  target_compile_definitions(${target} PRIVATE QNL_PLUGIN_KIND=${kind})
  set_target_properties(${target} PROPERTIES PREFIX "" OUTPUT_NAME "${plugin}_plugin"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/fixtures/versions)
  string(TOUPPER ${plugin} upper)
  list(APPEND QNL_VERSION_PLUGIN_DEFINITIONS QNL_PLUGIN_${upper}="$<TARGET_FILE:${target}>")
  list(APPEND QNL_VERSION_PLUGIN_TARGETS ${target})
  math(EXPR kind "${kind} + 1")
endforeach()

# Reads the versions that only the library's own code can ask for, from inside a bundle
# layout; linked with the library's objects, so it needs no copy of the shared library.
add_executable(versions_internal_host ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/versions/versions_internal_host.cpp)
target_link_libraries(versions_internal_host PRIVATE qnl_internal)
set_target_properties(versions_internal_host PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/hosts)
qnl_set_warnings(versions_internal_host)

# The shared-library host runs from X.app/Contents/MacOS and finds the library copied into
# the framework, as an installed application does; run from the build tree it finds the
# library where it was built.
set_target_properties(versions_host PROPERTIES
  BUILD_WITH_INSTALL_RPATH ON
  INSTALL_RPATH "$ORIGIN/../Frameworks/Varnex.framework;$<TARGET_FILE_DIR:QuenlarUtility>")

foreach(test Library_test MacFileInfo_test)
  if(NOT TARGET ${test})
    continue()
  endif()
  add_dependencies(${test} ${QNL_VERSION_PLUGIN_TARGETS} versions_internal_host versions_host QuenlarUtility)
  target_compile_definitions(${test} PRIVATE ${QNL_VERSION_PLUGIN_DEFINITIONS}
    QNL_LIBRARY_SONAME="$<TARGET_SONAME_FILE_NAME:QuenlarUtility>")
endforeach()
