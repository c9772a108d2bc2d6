# Executables and tests of both builds.
#
# vornelle_executable(target)  - a Windows executable gets the application manifest
#                                (UTF-8 active code page); nothing to do natively.
# vornelle_add_test(NAME n SOURCES f... [LIBS t...] [LOCKS sound screen]
#                   [NATIVE_ONLY] [WIN64_ONLY] [TIMEOUT s])
#   A GoogleTest executable registered with ctest. On win64 it runs under Wine through
#   scripts/wine-harness; LOCKS become ctest resource locks so tests that use the
#   sound sink or the screen run one at a time.
# vornelle_add_benchmark(NAME n SOURCES f... [LIBS t...]) - a plain executable in bench/.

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

function(vornelle_add_test)
  cmake_parse_arguments(T "NATIVE_ONLY;WIN64_ONLY" "NAME;TIMEOUT" "SOURCES;LIBS;LOCKS" ${ARGN})
  if((T_NATIVE_ONLY AND NOT VORNELLE_NATIVE) OR (T_WIN64_ONLY AND NOT VORNELLE_WIN64))
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  vornelle_executable(${T_NAME})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} vornelle::gtest_main)
  target_include_directories(${T_NAME} PRIVATE "${CMAKE_SOURCE_DIR}/tests/support")
  target_compile_definitions(${T_NAME} PRIVATE
    VORNELLE_TESTDATA_DIR="${VORNELLE_TESTDATA_FOR_TESTS}")
  if(VORNELLE_WIN64)
    add_test(NAME ${T_NAME} COMMAND "${CMAKE_SOURCE_DIR}/scripts/wine-harness" run
             "${VORNELLE_HARNESS_DIR}" "$<TARGET_FILE:${T_NAME}>")
  else()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1;UBSAN_OPTIONS=print_stacktrace=1")
  if(T_LOCKS)
    set_tests_properties(${T_NAME} PROPERTIES RESOURCE_LOCK "${T_LOCKS}")
  endif()
endfunction()

function(vornelle_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  vornelle_executable(${B_NAME})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS})
  target_compile_definitions(${B_NAME} PRIVATE VORNELLE_TESTDATA_DIR="${VORNELLE_TESTDATA_FOR_TESTS}")
endfunction()

# vornelle_add_fuzzer(NAME n SOURCES f... [LIBS t...]) - libFuzzer target (VORNELLE_FUZZ builds).
function(vornelle_add_fuzzer)
  cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${F_NAME} ${F_SOURCES})
  target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
  target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
endfunction()
