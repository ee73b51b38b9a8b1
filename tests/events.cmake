# The two sides of the named event. The named event is internal to the library (not
# exported), so these programs are built with the library's objects instead of linking the
# shared library.
set_property(TARGET event_daemon event_application PROPERTY LINK_LIBRARIES qnl_internal)

# Every test of the named event uses the one FIFO path "/tmp/fifoDaemonDorvel", and the close
# event asks every running "Quenlar Dorvel" application of the user to quit, which includes the
# ones other tests start. Those tests must never run at the same time. The discovered tests
# are only known when CTest runs, so a script that CTest reads after the discovery puts the
# lock on them.
set(QNL_DORVEL_TESTS MacNamedEvent_test Workspace_test MacFileInfo_test)
set(QNL_NAMED_EVENT_LOCK_SCRIPT ${CMAKE_CURRENT_BINARY_DIR}/dorvel_lock.cmake)
set(lock_script "")
foreach(test ${QNL_DORVEL_TESTS})
  string(APPEND lock_script
    "if(${test}_TESTS)\n"
    "  set_tests_properties(\${${test}_TESTS} PROPERTIES RESOURCE_LOCK fifoDaemonDorvel)\n"
    "endif()\n")
endforeach()
file(WRITE ${QNL_NAMED_EVENT_LOCK_SCRIPT} "${lock_script}")
set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${QNL_NAMED_EVENT_LOCK_SCRIPT})
