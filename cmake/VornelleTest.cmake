# Executables and tests of both builds.
#
# vornelle_executable(target)  - a Windows executable gets the application manifest
#                                (UTF-8 active code page); nothing to do natively.
# vornelle_add_test(NAME n ...) - the one way a test is registered with ctest; see below.
# vornelle_add_benchmark(NAME n SOURCES f... [LIBS t...]) - a plain executable in bench/
#                                with vornelle_test_support.
# vornelle_add_fuzzer(NAME n SOURCES f... [LIBS t...]) - a libFuzzer target (VORNELLE_FUZZ).

set(VORNELLE_HARNESS_DIR "${CMAKE_BINARY_DIR}/harness")
set(VORNELLE_MANIFEST "${CMAKE_SOURCE_DIR}/cmake/utf8.manifest")
if(VORNELLE_WIN64)
  configure_file("${CMAKE_SOURCE_DIR}/cmake/manifest.rc.in" "${CMAKE_BINARY_DIR}/manifest.rc" @ONLY)
  # Unix paths reach Windows programs through Wine's Z: drive.
  set(VORNELLE_TESTDATA_FOR_TESTS "Z:${VORNELLE_TESTDATA_DIR}")
else()
  set(VORNELLE_TESTDATA_FOR_TESTS "${VORNELLE_TESTDATA_DIR}")
endif()

function(vornelle_executable target)
  if(VORNELLE_WIN64)
    target_sources(${target} PRIVATE "${CMAKE_BINARY_DIR}/manifest.rc")
    set_property(SOURCE "${CMAKE_BINARY_DIR}/manifest.rc" APPEND PROPERTY OBJECT_DEPENDS "${VORNELLE_MANIFEST}")
  endif()
endfunction()

if(NOT VORNELLE_FUZZ)
  if(VORNELLE_WIN64)
    set(gtest_force_shared_crt OFF CACHE BOOL "" FORCE)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory("${VORNELLE_GTEST_SRC}" "${CMAKE_BINARY_DIR}/googletest" EXCLUDE_FROM_ALL)
    add_library(vornelle::gtest_main ALIAS gtest_main)
  else()
    find_package(GTest REQUIRED)
    add_library(vornelle::gtest_main ALIAS GTest::gtest_main)
  endif()
endif()

# vornelle_add_test(NAME n
#                   [SOURCES f... [LIBS t...] [PLAIN]]   build executable n from these
#                   [EXE target]                         or run an executable built already
#                   [ARGS a...]                          its arguments
#                   [RUNNER script args...]              run it through this script
#                   [NATIVE_ONLY | WIN64_ONLY]
#                   [LOCKS sound screen] [SERIAL] [TIMEOUT s] [LABELS l...])
#
# A built test is a GoogleTest program (PLAIN: a program of its own with no test
# library) linked with vornelle_test_support. On win64 the program runs under Wine
# through scripts/wine-harness. A RUNNER script is called as
#   script args... [--harness WINE_HARNESS HARNESS_DIR] -- program ARGS...
# (--harness on win64 only) and runs the program itself. LOCKS become ctest
# resource locks, so tests that use the sound sink or the screen never overlap;
# SERIAL runs the test alone. Every test is labelled with its folder below tests/
# (decoders, metadata, playback, app, support, harness), its build (native or
# win64), its locks and LABELS: `ctest -L playback` runs one folder's tests.
function(vornelle_add_test)
  cmake_parse_arguments(T "NATIVE_ONLY;WIN64_ONLY;PLAIN;SERIAL" "NAME;EXE;TIMEOUT"
    "SOURCES;LIBS;ARGS;RUNNER;LOCKS;LABELS" ${ARGN})
  if((T_NATIVE_ONLY AND NOT VORNELLE_NATIVE) OR (T_WIN64_ONLY AND NOT VORNELLE_WIN64))
    return()
  endif()
  if(T_SOURCES)
    add_executable(${T_NAME} ${T_SOURCES})
    vornelle_executable(${T_NAME})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS})
    if(NOT T_PLAIN)
      target_link_libraries(${T_NAME} PRIVATE vornelle_test_support vornelle::gtest_main)
    endif()
    set(T_EXE ${T_NAME})
  elseif(NOT T_EXE)
    message(FATAL_ERROR "vornelle_add_test(${T_NAME}): SOURCES or EXE")
  endif()

  set(program "$<TARGET_FILE:${T_EXE}>")
  if(T_RUNNER)
    list(POP_FRONT T_RUNNER script)
    if(NOT IS_ABSOLUTE "${script}")
      set(script "${CMAKE_CURRENT_SOURCE_DIR}/${script}")
    endif()
    set(command "${script}" ${T_RUNNER})
    if(VORNELLE_WIN64)
      list(APPEND command --harness "${CMAKE_SOURCE_DIR}/scripts/wine-harness" "${VORNELLE_HARNESS_DIR}")
    endif()
    list(APPEND command -- "${program}" ${T_ARGS})
  elseif(VORNELLE_WIN64)
    set(command "${CMAKE_SOURCE_DIR}/scripts/wine-harness" run "${VORNELLE_HARNESS_DIR}" "${program}" ${T_ARGS})
  else()
    set(command "${program}" ${T_ARGS})
  endif()
  add_test(NAME ${T_NAME} COMMAND ${command})

  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  file(RELATIVE_PATH folder "${CMAKE_SOURCE_DIR}/tests" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "/.*" "" folder "${folder}")
  if(VORNELLE_WIN64)
    set(build win64)
  else()
    set(build native)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    LABELS "${folder};${build};${T_LOCKS};${T_LABELS}"
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
  if(T_LOCKS)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
  if(T_SERIAL)
    set_tests_properties(${T_NAME} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

function(vornelle_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  vornelle_executable(${B_NAME})
  # The test-data lookup and the file makers of the tests serve the benchmarks too.
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} vornelle_test_support)
endfunction()

function(vornelle_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()
