# One helper registers a test executable with CTest.
#   veltrane_add_test(NAME name SOURCES ... [LIBS ...] [TIMEOUT seconds] [QT])
# GoogleTest executables are discovered per test case; QT marks a QtTest
# executable, which runs as one test under the offscreen platform.
find_package(GTest REQUIRED)
include(GoogleTest)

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
            PROPERTIES TIMEOUT ${ARG_TIMEOUT})
    endif()
endfunction()
