# The archive readers' fuzz target. Without a fuzzing engine it is linked with a small
# runner and run over the corpus of damaged and hostile archives as a regression test.

set(QNL_FUZZ_DIR ${CMAKE_CURRENT_SOURCE_DIR}/fuzz)
set(QNL_ZIP_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/zip-corpus)

add_executable(archive_reader_fuzz_runner
  ${QNL_FUZZ_DIR}/archive_reader_fuzz.cpp ${QNL_FUZZ_DIR}/fuzz_runner.cpp)
target_link_libraries(archive_reader_fuzz_runner PRIVATE qnl_internal)
qnl_set_warnings(archive_reader_fuzz_runner)
add_test(NAME ArchiveReaderFuzzCorpus COMMAND archive_reader_fuzz_runner ${QNL_ZIP_CORPUS})
set_tests_properties(ArchiveReaderFuzzCorpus PROPERTIES TIMEOUT 120)

# With clang, a libFuzzer build too (not run by CTest):
#   build/tests/archive_reader_fuzz -max_total_time=60 <new corpus folder> tests/fixtures/zip-corpus
# The library's own sources are compiled into it with coverage instrumentation; minizip
# comes from its prebuilt archive and is fuzzed without coverage feedback.
if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  get_target_property(qnl_fuzz_sources qnl_objects SOURCES)
  add_executable(archive_reader_fuzz ${QNL_FUZZ_DIR}/archive_reader_fuzz.cpp ${qnl_fuzz_sources})
  target_include_directories(archive_reader_fuzz PRIVATE
    $<TARGET_PROPERTY:qnl_objects,INTERFACE_INCLUDE_DIRECTORIES>)
  target_include_directories(archive_reader_fuzz SYSTEM PRIVATE ${MINIZIP_INCLUDE_DIRS})
  target_compile_definitions(archive_reader_fuzz PRIVATE QNL_BUILDING_LIBRARY)
  get_target_property(qnl_fuzz_libraries qnl_objects LINK_LIBRARIES)
  target_link_libraries(archive_reader_fuzz PRIVATE ${qnl_fuzz_libraries} ${QNL_MINIZIP_STATIC} ZLIB::ZLIB)
  target_compile_options(archive_reader_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
  target_link_options(archive_reader_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
endif()
