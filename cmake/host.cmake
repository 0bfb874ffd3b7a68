# The native build: unit tests of the portable code.
find_package(GTest REQUIRED)

add_executable(unit_tests
    tests/exit_status_test.cpp
    tests/parse_volume_request_test.cpp
    tests/run_volume_command_test.cpp)
target_compile_options(unit_tests PRIVATE -Wall -Wextra -Werror)
target_link_libraries(unit_tests PRIVATE mastervol_core GTest::gtest_main)
include(GoogleTest)
gtest_discover_tests(unit_tests)
