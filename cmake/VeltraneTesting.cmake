# One helper registers a test executable with CTest.
#   veltrane_add_test(NAME name SOURCES ... [LIBS ...] [MODULES ...] [PROGRAMS ...]
#                     [TIMEOUT seconds] [QT] [WHOLE] [LAUNCHER command ...]
#                     [RESOURCE_LOCK name])
# MODULES are the codec modules the test loads at run time and PROGRAMS the
# programs it starts: they are built first, so that a test never runs against
# a stale one. GoogleTest executables are discovered per test case; QT marks a
# QtTest executable, which runs as one test under the offscreen platform; WHOLE
# runs a GoogleTest executable as one test, through LAUNCHER when given.
# RESOURCE_LOCK keeps the tests that share the named resource from running at
# the same time.
find_package(GTest REQUIRED)
include(GoogleTest)

# Cross-built for Windows, the test programs run under Wine, in a Wine prefix
# of the build's own. The test cases are listed when CTest runs, not at build
# time, so that building never needs Wine.
if(CMAKE_CROSSCOMPILING AND WIN32)
    if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
        find_program(VELTRANE_WINE NAMES wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH REQUIRED)
        set(VELTRANE_WINEPREFIX ${CMAKE_BINARY_DIR}/wine CACHE PATH "The Wine prefix the tests run in")
        set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_COMMAND} -E env WINEPREFIX=${VELTRANE_WINEPREFIX}
            WINEDEBUG=-all ${VELTRANE_WINE})
    endif()
    set(VELTRANE_DISCOVERY_MODE PRE_TEST)
else()
    set(VELTRANE_DISCOVERY_MODE POST_BUILD)
endif()

function(veltrane_add_test)
    cmake_parse_arguments(ARG "QT;WHOLE" "NAME;TIMEOUT;RESOURCE_LOCK"
        "SOURCES;LIBS;MODULES;PROGRAMS;LAUNCHER" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    # Test programs live beside the modules, in the program's folder, so that
    # they find the modules exactly as the real programs do.
    set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELTRANE_PROGRAM_DIR})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} veltrane_test_support)
    if(ARG_MODULES OR ARG_PROGRAMS)
        add_dependencies(${ARG_NAME} ${ARG_MODULES} ${ARG_PROGRAMS})
    endif()
    set(properties TIMEOUT ${ARG_TIMEOUT})
    if(ARG_RESOURCE_LOCK)
        list(APPEND properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
    endif()
    if(ARG_QT)
        set_target_properties(${ARG_NAME} PROPERTIES AUTOMOC ON)
        target_link_libraries(${ARG_NAME} PRIVATE Qt6::Test)
        add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
        set_tests_properties(${ARG_NAME} PROPERTIES ${properties}
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
        return()
    endif()
    target_link_libraries(${ARG_NAME} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
    if(ARG_WHOLE)
        add_test(NAME ${ARG_NAME} COMMAND ${ARG_LAUNCHER} $<TARGET_FILE:${ARG_NAME}>)
        set_tests_properties(${ARG_NAME} PROPERTIES ${properties})
    else()
        gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60
            DISCOVERY_MODE ${VELTRANE_DISCOVERY_MODE}
            PROPERTIES ${properties})
    endif()
endfunction()
