# The two sides of the named event. The named event is internal to the library (not
# exported), so these programs are built with the library's objects instead of linking the
# shared library.
set_property(TARGET event_daemon event_application PROPERTY LINK_LIBRARIES qnl_internal)

# Every test of the named event uses the one FIFO path "/tmp/fifoDaemonDorvel": they must
# never run at the same time. The discovered tests are only known when CTest runs, so a
# script that CTest reads after the discovery puts the lock on them.
set(QNL_NAMED_EVENT_LOCK_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/MacNamedEvent_test_lock.cmake)
file(WRITE ${QNL_NAMED_EVENT_LOCK_SCRIPT}
  "if(MacNamedEvent_test_TESTS)\n"
  "  set_tests_properties(\${MacNamedEvent_test_TESTS} PROPERTIES RESOURCE_LOCK fifoDaemonDorvel)\n"
  "endif()\n")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${QNL_NAMED_EVENT_LOCK_SCRIPT})
