# Shared compile settings and small helpers for module targets and their tests.

add_library(vell_options INTERFACE)
target_include_directories(vell_options INTERFACE ${PROJECT_SOURCE_DIR})
target_compile_options(vell_options INTERFACE -Wall -Wextra -Wpedantic)
if(VELL_WERROR)
  target_compile_options(vell_options INTERFACE -Werror)
endif()
# GCC 12 at -O3 reports false -Wrestrict overlaps inside std::string concatenation
# (GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(vell_options INTERFACE -Wno-restrict)
endif()
if(VELL_SANITIZE)
  list(JOIN VELL_SANITIZE "," _vell_sanitizers)
  target_compile_options(vell_options INTERFACE -fsanitize=${_vell_sanitizers} -fno-omit-frame-pointer
                                                -fno-sanitize-recover=all)
  target_link_options(vell_options INTERFACE -fsanitize=${_vell_sanitizers})
  # GCC's flow analysis reports false maybe-uninitialized warnings inside libstdc++
  # (std::regex, std::function) once sanitizer instrumentation is inlined.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(vell_options INTERFACE -Wno-maybe-uninitialized)
  endif()
endif()
if(VELL_FUZZ)
  # Coverage instrumentation in every module, so the fuzzers are guided by the code under test.
  target_compile_options(vell_options INTERFACE -fsanitize=fuzzer-no-link)
endif()

# vell_test(NAME name SOURCES a_test.cpp ... LIBS target ... [LABELS unit pixel ...])
# One GoogleTest binary, registered with CTest under the given labels (default: unit).
function(vell_test)
  cmake_parse_arguments(T "" "NAME" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_LABELS)
    set(T_LABELS unit)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE vell_options ${T_LIBS} GTest::gtest GTest::gtest_main)
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
endfunction()
