# Whole-library checks: the exported symbol table, and an installed copy used by a consumer.
# Both are about the library as shipped: a sanitizer build emits code (vtables of abstract
# classes, for one) that the shipped build does not.
if(NOT QNL_SANITIZE)
  add_test(NAME Library.ExportsOnlyTheInterface
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/check_exports.sh $<TARGET_FILE:QuenlarUtility>)
  add_test(NAME Library.InstalledPackageBuildsAConsumer
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install_test.sh ${PROJECT_BINARY_DIR} ${PROJECT_SOURCE_DIR})
  set_tests_properties(Library.InstalledPackageBuildsAConsumer PROPERTIES TIMEOUT 300)
endif()
