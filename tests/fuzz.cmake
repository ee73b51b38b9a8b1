# Fuzz targets of the readers of outside input. Each target is tests/fuzz/NAME_fuzz.cpp with
# its seed corpus in tests/fixtures/fuzz/NAME/.
#
# Ordinary builds link each target with a small runner and replay its corpus as a CTest test
# (NameFuzzCorpus), so every seed is a regression test on every run. With -DQNL_FUZZ=ON and
# clang (scripts/fuzz.sh), each target is a libFuzzer program build/tests/NAME_fuzz instead.

set(QNL_FUZZ_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
set(QNL_FUZZ_CORPORA ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/fuzz)
# For ScopedOverrides.h, the one way a target replaces a piece of the machine.
set(QNL_TEST_SUPPORT_DIR ${CMAKE_CURRENT_SOURCE_DIR}/support)

function(qnl_add_fuzz_target name)
  set(source ${QNL_FUZZ_DIR}/${name}_fuzz.cpp)
  set(corpus ${QNL_FUZZ_CORPORA}/${name})
  if(QNL_FUZZ)
    add_executable(${name}_fuzz ${source})
    target_link_libraries(${name}_fuzz PRIVATE qnl_internal)
    target_include_directories(${name}_fuzz PRIVATE ${QNL_TEST_SUPPORT_DIR})
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
    set_property(GLOBAL APPEND PROPERTY QNL_FUZZ_TARGETS ${name}_fuzz)
  else()
    add_executable(${name}_fuzz_runner ${source} ${QNL_FUZZ_DIR}/fuzz_runner.cpp)
    target_link_libraries(${name}_fuzz_runner PRIVATE qnl_internal)
    target_include_directories(${name}_fuzz_runner PRIVATE ${QNL_TEST_SUPPORT_DIR})
    qnl_set_warnings(${name}_fuzz_runner)
    string(REPLACE "_" ";" words ${name})
    set(test_name "")
    foreach(word ${words})
      string(SUBSTRING ${word} 0 1 first)
      string(TOUPPER ${first} first)
      string(SUBSTRING ${word} 1 -1 rest)
      string(APPEND test_name ${first}${rest})
    endforeach()
    add_test(NAME ${test_name}FuzzCorpus COMMAND ${name}_fuzz_runner ${corpus})
    set_tests_properties(${test_name}FuzzCorpus PROPERTIES TIMEOUT 300)
  endif()
endfunction()

qnl_add_fuzz_target(archive_reader)
qnl_add_fuzz_target(alsa_config)
qnl_add_fuzz_target(alsa_differential)
qnl_add_fuzz_target(device_path)
qnl_add_fuzz_target(disk_image)
qnl_add_fuzz_target(log_config)
qnl_add_fuzz_target(named_event_message)
qnl_add_fuzz_target(os_release)
qnl_add_fuzz_target(property_list)
qnl_add_fuzz_target(resolv_conf)
qnl_add_fuzz_target(sysfs_text)
qnl_add_fuzz_target(user_accounts)

# The sound configuration targets reach the reader's own header; the differential one also
# links alsa-lib, its reference.
pkg_check_modules(QNL_FUZZ_ALSA REQUIRED IMPORTED_TARGET alsa)
foreach(target alsa_config_fuzz alsa_config_fuzz_runner alsa_differential_fuzz alsa_differential_fuzz_runner)
  if(TARGET ${target})
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/Platform)
  endif()
endforeach()
foreach(target alsa_differential_fuzz alsa_differential_fuzz_runner)
  if(TARGET ${target})
    target_link_libraries(${target} PRIVATE PkgConfig::QNL_FUZZ_ALSA)
  endif()
endforeach()
