find_package(GTest REQUIRED)
include(GoogleTest)

# Test code is compiled for a short build: in the RelWithDebInfo builds of CI, -Og with line
# tables only (sanitizer reports still name file and line) instead of -O2 -g, which halves the
# compile time of the test programs. The library under test keeps the flags of its build type.
# Without -O2's value ranges GCC takes every int formatted into a fixed field for a possible
# truncation, hence -Wno-format-truncation there.
# The libraries of test code (support, fixtures) take -fPIE as the test programs do: they link
# into programs only, and they share the precompiled headers below, which need the same flags.
set(PEV_TEST_COMPILE_OPTIONS "$<$<CONFIG:RelWithDebInfo>:-Og;-g1>" -fPIE
    # GCC 12 reports false maybe-uninitialized warnings inside <regex> and <functional>.
    "$<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized;$<$<CONFIG:RelWithDebInfo>:-Wno-format-truncation>>")

# The headers nearly every test program includes, precompiled once in pev_test_support and reused
# by every test program (same flags); the C sources of test programs go without.
set(PEV_TEST_PRECOMPILED_HEADERS <gtest/gtest.h> <algorithm> <atomic> <chrono> <cstdint> <cstdio> <cstdlib> <cstring>
    <fstream> <functional> <map> <memory> <mutex> <set> <string> <thread> <vector>)

# pev_add_test(<name> LABEL <label> [SOURCES <files>...] [LIBS <libs>...])
# One executable per test file; every test case it holds carries the given ctest label
# and runs in a process of its own, so tests may change process-wide state.
function(pev_add_test name)
    cmake_parse_arguments(T "" "LABEL" "SOURCES;LIBS" ${ARGN})
    if(NOT T_LABEL)
        message(FATAL_ERROR "pev_add_test(${name}): a LABEL is required")
    endif()
    if(NOT T_SOURCES)
        set(T_SOURCES ${name}.cpp)
    endif()
    add_executable(${name} ${T_SOURCES})
    target_link_libraries(${name} PRIVATE pev_test_support pev_api_static GTest::gtest GTest::gmock GTest::gtest_main ${T_LIBS})
    target_compile_definitions(${name} PRIVATE _GNU_SOURCE)
    target_compile_options(${name} PRIVATE ${PEV_TEST_COMPILE_OPTIONS})
    target_precompile_headers(${name} REUSE_FROM pev_test_support)
    set(c_sources ${T_SOURCES})
    list(FILTER c_sources INCLUDE REGEX "\\.c$")
    if(c_sources)
        set_source_files_properties(${c_sources} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
    set(environment "")
    if(PEV_TSAN)
        set(environment ENVIRONMENT "TSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/tsan.supp")
    endif()
    gtest_discover_tests(${name}
        PROPERTIES LABELS ${T_LABEL} ${environment}
        DISCOVERY_MODE PRE_TEST
        DISCOVERY_TIMEOUT 60)
endfunction()

# pev_add_script_test(<name> LABEL <label> COMMAND <cmd>...)
function(pev_add_script_test name)
    cmake_parse_arguments(T "" "LABEL" "COMMAND" ${ARGN})
    add_test(NAME ${name} COMMAND ${T_COMMAND})
    set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL})
endfunction()
