# One place for the warning flags of every target of the project.
function(qnl_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wshadow=local
    -Wnon-virtual-dtor -Wcast-qual -Wformat=2)
endfunction()
