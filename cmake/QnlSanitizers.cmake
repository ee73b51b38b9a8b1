# QNL_SANITIZE=address,undefined or QNL_SANITIZE=thread instruments every target.
function(qnl_enable_sanitizers list)
  if(list STREQUAL "")
    return()
  endif()
  set(flags "-fsanitize=${list}" -fno-omit-frame-pointer)
  if(list MATCHES "undefined")
    list(APPEND flags -fno-sanitize-recover=all)
  endif()
  if(list MATCHES "address" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    # GCC 12 with AddressSanitizer reports uninitialised members inside libstdc++'s own
    # <regex> and std::function; the plain build keeps the warning.
    list(APPEND flags -Wno-maybe-uninitialized)
  endif()
  add_compile_options(${flags})
  add_link_options("-fsanitize=${list}")
endfunction()
