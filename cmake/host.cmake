# The Linux program over libpulse, its unit tests, and its tests against a real sound server.
find_package(GTest REQUIRED)
find_path(PULSE_INCLUDE_DIR pulse/pulseaudio.h REQUIRED)
find_library(PULSE_LIBRARY pulse REQUIRED)

set(MASTERVOL_HOST_WARNINGS -Wall -Wextra -Wpedantic -Werror)
# GCC 12 reports false positives on inlined standard containers in the tests' tables.
set(MASTERVOL_TEST_WARNINGS ${MASTERVOL_HOST_WARNINGS}
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized -Wno-restrict>)

add_executable(mastervol
    cli/main_linux.cpp
    endpoint/pulse_endpoint_volume.cpp)
target_compile_options(mastervol PRIVATE ${MASTERVOL_HOST_WARNINGS})
target_include_directories(mastervol PRIVATE ${PULSE_INCLUDE_DIR})
target_link_libraries(mastervol PRIVATE mastervol_core ${PULSE_LIBRARY})
# Every shared library costs start-up time: the C++ runtime is linked in, and unused ones dropped.
target_link_options(mastervol PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed -Wl,-O1)

include(GoogleTest)

add_executable(unit_tests
    tests/channel_volume_test.cpp
    tests/exit_status_test.cpp
    tests/parse_volume_request_test.cpp
    tests/run_volume_command_test.cpp
    tests/utf8_arguments_test.cpp)
target_compile_options(unit_tests PRIVATE ${MASTERVOL_TEST_WARNINGS})
target_link_libraries(unit_tests PRIVATE mastervol_core GTest::gtest_main)
gtest_discover_tests(unit_tests)

add_executable(pulse_tests tests/pulse_endpoint_test.cpp)
target_compile_options(pulse_tests PRIVATE ${MASTERVOL_TEST_WARNINGS})
target_compile_definitions(pulse_tests PRIVATE MASTERVOL_PROGRAM="$<TARGET_FILE:mastervol>")
target_link_libraries(pulse_tests PRIVATE GTest::gtest_main)
add_dependencies(pulse_tests mastervol)
# One sound server serves the whole suite, so its cases run in one process, one after another.
add_test(NAME pulse_endpoint COMMAND pulse_tests)

add_test(NAME readme_examples
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/readme_examples_linux_test.py $<TARGET_FILE:mastervol>)
# Runs the tool as an unprivileged user (libpulse never autospawns for root), so it needs root itself.
add_test(NAME no_autospawn
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_no_autospawn.sh $<TARGET_FILE:mastervol>)

option(MASTERVOL_PACKAGE_TESTS "Build, install and remove the Debian package in the tests (needs root)" ON)
add_test(NAME manual_page
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_manual_page.sh
            ${CMAKE_BINARY_DIR}/generated/mastervol.1 ${CMAKE_BINARY_DIR}/generated/mastervol.1.gz)
if(MASTERVOL_PACKAGE_TESTS)
    add_test(NAME debian_package
        COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_debian_package.sh
                ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_VERSION})
endif()
