# The ctest entry of a Windows build tree configured without wine: says what
# was built and what running it needs (ctest reports it skipped on that line).
#   cmake "-DTESTS=a b" -P need_wine.cmake
message("The Windows tests need wine: ${TESTS} are built in bin/ but not run. "
        "Install wine (scripts/bootstrap), then configure this tree again.")
