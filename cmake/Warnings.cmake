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
#
# Each test executable compiles its files together, up to eight in one unit
# (UNITY_BUILD): the headers they share are read and their templates
# instantiated once, about a third less compile time. So names at file scope
# (helpers, constants, case structs, even in an unnamed namespace) must differ
# between the files of one executable; what several files need lives in their
# shared header. -Wsubobject-linkage is meant for headers included in several
# units: in a unity unit it would flag every fixture in an unnamed namespace.
function(qf_test_code target)
  target_compile_options(${target} PRIVATE $<$<NOT:$<CONFIG:Debug>>:-O1 -g1>
    -Wno-array-bounds -Wno-maybe-uninitialized -Wno-stringop-overflow -Wno-subobject-linkage)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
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
  qf_register_gtest(${name} PROPERTIES ${properties})
endfunction()

# How ctest sees a GoogleTest executable. 0: one entry per case, found by
# listing the executable after each build (ctest -R picks out a case). N > 0:
# N entries, each running a shard of the cases (GTEST_TOTAL_SHARDS /
# GTEST_SHARD_INDEX) in one process, named NAME.shard-I-of-N. Starting a
# sanitized process costs about 0.2 s of CPU (shadow memory, the leak check at
# exit), which over some 1,800 cases was most of the sanitizer trees' test
# time; the cases of a shard still run in the order they would one by one.
set(QF_TEST_SHARDS 0 CACHE STRING "ctest entries per GoogleTest executable (0: one per case)")

# qf_register_gtest(name [PROPERTIES properties...]): register executable
# `name` with ctest as QF_TEST_SHARDS says; its cases run in the current
# binary folder either way.
function(qf_register_gtest name)
  cmake_parse_arguments(R "" "" "PROPERTIES" ${ARGN})
  if(QF_TEST_SHARDS GREATER 0)
    math(EXPR last "${QF_TEST_SHARDS} - 1")
    foreach(index RANGE ${last})
      set(test ${name}.shard-${index}-of-${QF_TEST_SHARDS})
      add_test(NAME ${test} COMMAND ${name} WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
      set_tests_properties(${test} PROPERTIES ${R_PROPERTIES})
      # Appended, so that an ENVIRONMENT among the properties stays.
      set_property(TEST ${test} APPEND PROPERTY ENVIRONMENT
        GTEST_TOTAL_SHARDS=${QF_TEST_SHARDS} GTEST_SHARD_INDEX=${index})
    endforeach()
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ${R_PROPERTIES})
  endif()
endfunction()
