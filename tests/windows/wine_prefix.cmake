# Makes the wine prefix the Windows tests run in (WINEPREFIX, else ~/.wine),
# once: a prefix wine has already set up (its system.reg written) is used as
# it is.
#   cmake -DWINE=wine -P wine_prefix.cmake   (environment: the tests')
set(prefix "$ENV{WINEPREFIX}")
if(prefix STREQUAL "")
  set(prefix "$ENV{HOME}/.wine")
endif()
if(EXISTS "${prefix}/system.reg")
  message("wine prefix ${prefix} ready")
  return()
endif()
execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${prefix}/system.reg")
  message(FATAL_ERROR "wine could not make the prefix ${prefix} (wineboot: ${result})")
endif()
message("wine prefix ${prefix} made")
