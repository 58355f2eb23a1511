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

# qf_test(name SOURCES sources... LIBS libs... [LABELS labels...]): one GoogleTest
# executable registered with ctest. Label "threads" marks the executables whose
# cases run work on more than one thread: the ThreadSanitizer build builds and
# runs only those (ctest -L threads), building them through target threaded_tests.
function(qf_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  qf_warnings(${name})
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
