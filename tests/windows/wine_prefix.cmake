# Makes the wine prefix the Windows tests run in, once: a prefix wine has
# already set up (its system.reg written) is used as it is.
#   cmake -DWINE=wine -DPREFIX=folder -P wine_prefix.cmake   (environment: the tests')
if(EXISTS "${PREFIX}/system.reg")
  message("wine prefix ${PREFIX} ready")
  return()
endif()
execute_process(COMMAND ${WINE} wineboot --init RESULT_VARIABLE result)
if(NOT result EQUAL 0 OR NOT EXISTS "${PREFIX}/system.reg")
  message(FATAL_ERROR "wine could not make the prefix ${PREFIX} (wineboot: ${result})")
endif()
message("wine prefix ${PREFIX} made")
