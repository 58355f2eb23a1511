# qf_warnings(target): the project's warning set, applied per target so that
# third-party code included by a target is not affected.
function(qf_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wshadow=local -Wno-missing-field-initializers)
  if(QF_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(QF_SANITIZE OR QF_TSAN)
    # The sanitizers' instrumentation (and -O1) makes GCC's flow warnings
    # report code in the standard headers (std::regex, vector fills) that the
    # optimised build finds clean; the sanitizers check those conditions at
    # run time instead.
    target_compile_options(${target} PRIVATE -Wno-maybe-uninitialized -Wno-stringop-overflow)
  endif()
  if(QF_TSAN)
    # Same story with the bounds of a shrinking vector::resize (iscsi_host.cpp).
    target_compile_options(${target} PRIVATE -Wno-array-bounds)
  endif()
endfunction()

# qf_test_code(target): test code needs line tables for its failure reports,
# not full debug information or -O2; -O1 -g1 cuts its compile time by about a
# third. The code under test keeps the tree's own flags. A Debug tree keeps
# everything debuggable. At -O1 GCC's flow warnings report code in the
# standard headers (string moves, vector fills), as in the sanitizer trees.
#
# In the sanitizer trees test code compiles at -O0: the instrumentation stays
# whole, and instrumented code optimised at -O1 costs about 60% more to
# compile while the time the tests run goes to the code under test.
function(qf_test_code target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1 -g1>
    -Wno-array-bounds -Wno-maybe-uninitialized -Wno-stringop-overflow)
  if(QF_SANITIZE OR QF_TSAN)
    target_compile_options(${target} PRIVATE -O0)
  endif()
endfunction()

# qf_test(name SOURCES sources... LIBS libs... [LABELS labels...]): one GoogleTest
# executable registered with ctest. Label "threads" marks the executables whose
# cases run work on more than one thread: the ThreadSanitizer build builds and
# runs only those (ctest -L threads), building them through target threaded_tests.
function(qf_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  qf_warnings(${name})
  qf_test_code(${name})
  target_precompile_headers(${name} REUSE_FROM qf_test_pch)
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  set(properties TIMEOUT 300)
  if(T_LABELS)
    list(APPEND properties LABELS "${T_LABELS}")
  endif()
  if("threads" IN_LIST T_LABELS)
    add_dependencies(threaded_tests ${name})
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
endfunction()
