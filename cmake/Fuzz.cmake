# The fuzzing build: every library instrumented for libFuzzer's coverage and
# checked by ASan and UBSan; fuzz/ adds the targets, which link libFuzzer's
# driver. Only clang has libFuzzer.
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  message(FATAL_ERROR "QF_FUZZ needs clang: -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
endif()
if(QF_SANITIZE)
  message(FATAL_ERROR "QF_FUZZ brings its own sanitizers; leave QF_SANITIZE off")
endif()
set(QF_BUILD_GUI OFF CACHE BOOL "" FORCE)
# clang's warning set differs from GCC's, for which the project's code is kept
# clean; GCC-only options (-Wshadow=local) would be named in every file.
set(QF_WERROR OFF CACHE BOOL "" FORCE)
add_compile_options(-Wno-unknown-warning-option)
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer -g)
add_link_options(-fsanitize=address,undefined)
