# One helper registers a test executable with CTest.
#   veltrane_add_test(NAME name SOURCES ... [LIBS ...] [TIMEOUT seconds] [QT])
# GoogleTest executables are discovered per test case; QT marks a QtTest
# executable, which runs as one test under the offscreen platform.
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
    cmake_parse_arguments(ARG "QT" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
    if(NOT ARG_TIMEOUT)
        set(ARG_TIMEOUT 120)
    endif()
    add_executable(${ARG_NAME} ${ARG_SOURCES})
    # Test programs live beside the modules, in the program's folder, so that
    # they find the modules exactly as the real programs do.
    set_target_properties(${ARG_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELTRANE_PROGRAM_DIR})
    target_link_libraries(${ARG_NAME} PRIVATE ${ARG_LIBS} veltrane_test_support)
    if(ARG_QT)
        target_link_libraries(${ARG_NAME} PRIVATE Qt6::Test)
        add_test(NAME ${ARG_NAME} COMMAND ${ARG_NAME})
        set_tests_properties(${ARG_NAME} PROPERTIES TIMEOUT ${ARG_TIMEOUT}
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
    else()
        target_link_libraries(${ARG_NAME} PRIVATE GTest::gtest GTest::gtest_main GTest::gmock)
        gtest_discover_tests(${ARG_NAME} DISCOVERY_TIMEOUT 60
            DISCOVERY_MODE ${VELTRANE_DISCOVERY_MODE}
            PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    endif()
endfunction()
