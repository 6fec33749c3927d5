find_package(GTest REQUIRED)
include(GoogleTest)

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
    # GCC 12 reports false maybe-uninitialized warnings inside <regex> and <functional> at -O2.
    target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized>)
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
