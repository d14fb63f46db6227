# Per-target settings shared by every target of the project: standard, warnings, sanitizers.
# Nothing here touches global flags.

option(BRIXOLA_WERROR "Treat warnings as errors" OFF)
set(BRIXOLA_SANITIZE "" CACHE STRING "Sanitizers for every target, e.g. address,undefined")

function(brixola_target target)
  target_compile_features(${target} PUBLIC cxx_std_20)
  set_target_properties(${target} PROPERTIES CXX_EXTENSIONS OFF)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wswitch-enum)
  # GCC 12 at -O3 reports overlapping copies inside std::string's own code that cannot happen
  # (GCC bug 105329); the Release build would otherwise print them for every string append.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release>:-Wno-restrict>)
  endif()
  if(BRIXOLA_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
  if(BRIXOLA_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${BRIXOLA_SANITIZE} -fno-omit-frame-pointer
                                             -fno-sanitize-recover=all)
    target_link_options(${target} PRIVATE -fsanitize=${BRIXOLA_SANITIZE})
  endif()
endfunction()

# A GoogleTest program from the given sources, registered with ctest.
function(brixola_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV;LABELS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  brixola_target(${name})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main GTest::gmock)
  set(properties TIMEOUT 300 LABELS "${T_LABELS}")
  if(T_ENV)
    list(APPEND properties ENVIRONMENT "${T_ENV}")
  endif()
  if(CMAKE_CROSSCOMPILING)
    # One run of the whole program (under CMAKE_CROSSCOMPILING_EMULATOR, Wine): a process per
    # case would cost a Wine start each.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endif()
endfunction()
