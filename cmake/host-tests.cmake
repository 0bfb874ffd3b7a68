# The unit tests, the program's tests against real and misbehaving sound servers, and the packages'.
find_package(GTest)
if(NOT GTest_FOUND)
    message(FATAL_ERROR "GoogleTest was not found, and the tests need it (Debian: libgtest-dev). To build "
        "without the tests, configure with -DMASTERVOL_TESTS=OFF.")
endif()
# GCC 12 reports false positives on inlined standard containers in the tests' tables.
set(MASTERVOL_TEST_WARNINGS ${MASTERVOL_HOST_WARNINGS}
    $<$<CXX_COMPILER_ID:GNU>:-Wno-maybe-uninitialized -Wno-restrict>)

include(GoogleTest)

# The tests' own sources, compiled as one (GoogleTest's headers read once) and unoptimized: a third of
# their compile work. The code under test keeps the program's flags.
add_library(unit_test_cases OBJECT
    tests/unit/channel_volume_test.cpp
    tests/unit/connection_attempts_test.cpp
    tests/unit/exit_status_test.cpp
    tests/unit/mixer_level_test.cpp
    tests/unit/parse_volume_request_test.cpp
    tests/unit/run_bound_linux_test.cpp
    tests/unit/run_volume_command_test.cpp
    tests/unit/utf8_arguments_test.cpp)
set_target_properties(unit_test_cases PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
target_compile_options(unit_test_cases PRIVATE ${MASTERVOL_TEST_WARNINGS} -O0)
# The digit blocks as Unicode itself gives them, for the parser's table to be held against.
set(unicode_digits ${CMAKE_BINARY_DIR}/generated/unicode_digits.inc)
add_custom_command(OUTPUT ${unicode_digits}
    COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/unicode_digits.py > ${unicode_digits}
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/unit/unicode_digits.py)
target_sources(unit_test_cases PRIVATE ${unicode_digits})
target_include_directories(unit_test_cases PRIVATE ${CMAKE_BINARY_DIR}/generated)
target_link_libraries(unit_test_cases PRIVATE mastervol_core GTest::gtest)
add_executable(unit_tests cli/run_bound_linux.cpp endpoint/connection_attempts.cpp)
target_compile_options(unit_tests PRIVATE ${MASTERVOL_TEST_WARNINGS})
target_link_libraries(unit_tests PRIVATE unit_test_cases mastervol_core GTest::gtest_main)
gtest_discover_tests(unit_tests PROPERTIES TIMEOUT 300)

# Tests that run the program. Under the sanitizers their reports go to files, which the tests check:
# the tool's own silence would swallow them.
if(CMAKE_CXX_FLAGS MATCHES "-fsanitize")
    set(sanitizer_logs ${CMAKE_BINARY_DIR}/sanitizer-logs)
    # Only the tests' own user writes here; a test that runs the tool as another user gives it a
    # folder of its own.
    file(MAKE_DIRECTORY ${sanitizer_logs})
    file(CHMOD ${sanitizer_logs} DIRECTORY_PERMISSIONS
        OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
    set(MASTERVOL_TOOL_ENVIRONMENT
        MASTERVOL_SANITIZER_LOGS=${sanitizer_logs}
        ASAN_OPTIONS=log_path=${sanitizer_logs}/asan
        UBSAN_OPTIONS=log_path=${sanitizer_logs}/ubsan:print_stacktrace=1)
endif()
# The clock that the misbehaving-server tests move, preloaded into the program.
add_library(test_clock SHARED tests/linux/test_clock.cpp)
target_compile_options(test_clock PRIVATE ${MASTERVOL_TEST_WARNINGS})
target_include_directories(test_clock PRIVATE ${PULSE_INCLUDE_DIR})
list(APPEND MASTERVOL_TOOL_ENVIRONMENT MASTERVOL_TEST_CLOCK_LIBRARY=$<TARGET_FILE:test_clock>)

# Preloaded into every run of the program: the moment its image started.
add_library(launch_record MODULE tests/linux/launch_record.cpp)
target_compile_options(launch_record PRIVATE ${MASTERVOL_TEST_WARNINGS} -fno-sanitize=all)
# Nothing but libc: it goes into runs held to a tight address space too. First of all initialisers.
target_link_options(launch_record PRIVATE -fno-sanitize=all -Wl,--as-needed -static-libgcc -Wl,-z,initfirst)
list(APPEND MASTERVOL_TOOL_ENVIRONMENT MASTERVOL_LAUNCH_RECORDER=$<TARGET_FILE:launch_record>)

# The controls that stand beside every held run of the program, armed for the instant of its bound.
add_executable(bound_control tests/linux/bound_control.cpp)
target_compile_options(bound_control PRIVATE ${MASTERVOL_TEST_WARNINGS})
list(APPEND MASTERVOL_TOOL_ENVIRONMENT MASTERVOL_BOUND_CONTROL=$<TARGET_FILE:bound_control>)

# The card double that the ALSA tests load as their default control device.
add_library(card_double MODULE tests/linux/alsa/card_double.cpp)
set_target_properties(card_double PROPERTIES OUTPUT_NAME asound_module_ctl_mastervol_double)
# Never instrumented: a test loads it into an ALSA client of its own too, which has no sanitizer runtime.
target_compile_options(card_double PRIVATE ${MASTERVOL_TEST_WARNINGS} -fno-sanitize=all)
target_link_options(card_double PRIVATE -fno-sanitize=all)
target_link_libraries(card_double PRIVATE PkgConfig::ALSA)
# As alsa-lib builds its own plugins: a symbol that names the plugin version, not a static table.
target_compile_definitions(card_double PRIVATE PIC)

# Preloaded into the program and into pactl: a library that wraps `connect`, and a user lookup that connects.
add_library(connect_witness MODULE tests/linux/connect_witness.cpp)
target_compile_options(connect_witness PRIVATE ${MASTERVOL_TEST_WARNINGS} -fno-sanitize=all)
target_link_options(connect_witness PRIVATE -fno-sanitize=all)

set(python /usr/bin/python3)
set(tests ${CMAKE_CURRENT_SOURCE_DIR}/tests/linux)
# A script whose test classes can run side by side gives one test for each class, named after it.
function(add_test_classes name script)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "ARGUMENTS;CLASSES")
    foreach(class IN LISTS arg_CLASSES)
        add_test(NAME ${name}.${class} COMMAND ${MASTERVOL_CONTAINED} ${python} ${script} ${arg_ARGUMENTS} ${class})
        list(APPEND added ${name}.${class})
    endforeach()
    set(${name}_tests ${added} PARENT_SCOPE)
endfunction()

add_test_classes(alsa_endpoint ${tests}/alsa_endpoint_test.py
    ARGUMENTS $<TARGET_FILE:mastervol> $<TARGET_FILE:card_double> CLASSES AlsaTest)
# The layouts are all work and no waiting: in four shares, they keep the cores busy and end together.
set(layout_shares 4)
foreach(share RANGE 1 ${layout_shares})
    set(layout_test alsa_endpoint.LayoutTest.${share}of${layout_shares})
    add_test(NAME ${layout_test}
        COMMAND ${MASTERVOL_CONTAINED} ${python} ${tests}/alsa_endpoint_test.py $<TARGET_FILE:mastervol> $<TARGET_FILE:card_double>
                --share ${share}/${layout_shares} LayoutTest)
    list(APPEND alsa_endpoint_tests ${layout_test})
    list(APPEND layout_tests ${layout_test})
endforeach()
add_test_classes(misbehaving_server ${tests}/misbehaving_server_test.py
    ARGUMENTS $<TARGET_FILE:mastervol> $<TARGET_FILE:test_clock>
    CLASSES StalledServerTest BlockedStartTest ClockBoundsTest RealTimeBoundsTest)
add_test(NAME pulse_endpoint COMMAND ${MASTERVOL_CONTAINED} ${python} ${tests}/pulse_endpoint_test.py $<TARGET_FILE:mastervol>)
add_test(NAME sound_server_fixture COMMAND ${MASTERVOL_CONTAINED} ${python} ${tests}/sound_server_fixture_test.py)
add_test(NAME readme_examples COMMAND ${MASTERVOL_CONTAINED} ${python} ${tests}/readme_examples_linux_test.py $<TARGET_FILE:mastervol>)
# Runs the tool as an unprivileged user (libpulse never autospawns for root), so it needs root itself.
add_test(NAME no_autospawn COMMAND ${MASTERVOL_CONTAINED} ${tests}/check_no_autospawn.sh $<TARGET_FILE:mastervol>)
# In a private mount namespace: a user namespace for an ordinary user, where the machine allows one.
add_test(NAME login_runtime_folder
    COMMAND ${MASTERVOL_CONTAINED} ${tests}/check_login_runtime_folder.sh $<TARGET_FILE:mastervol> ${CMAKE_CURRENT_SOURCE_DIR}
            $<TARGET_FILE:card_double> $<TARGET_FILE:connect_witness>)
# What ends a test ends what it started.
add_test(NAME contained COMMAND ${MASTERVOL_CONTAINED} ${python} ${CMAKE_CURRENT_SOURCE_DIR}/tests/contained_test.py)
set(MASTERVOL_TOOL_TESTS pulse_endpoint ${misbehaving_server_tests} ${alsa_endpoint_tests} sound_server_fixture
    readme_examples no_autospawn login_runtime_folder)
# A test that cannot run here, or whose every case was skipped, says why and exits with this, so that
# ctest counts it as skipped, not passed.
set_tests_properties(${MASTERVOL_TOOL_TESTS} PROPERTIES SKIP_RETURN_CODE 77)
set_tests_properties(${MASTERVOL_TOOL_TESTS} PROPERTIES ENVIRONMENT "${MASTERVOL_TOOL_ENVIRONMENT}")
# The sound servers are private, so the tests may run side by side. Most of them wait (on a bound, a
# stalled server, a late card) far more than they work, so the suite runs two tests for each core
# (scripts/test). The bounds met in real time, which leave the program a quarter of a second, run alone.
set_tests_properties(misbehaving_server.RealTimeBoundsTest PROPERTIES RUN_SERIAL ON)
# A fresh build has no record of the tests' times: the longest start first by their usual seconds on two
# cores, so that the short ones fill in around them.
if(sanitizer_logs)
    set_tests_properties(${layout_tests} PROPERTIES COST 85)
    set_tests_properties(pulse_endpoint PROPERTIES COST 100)
else()
    set_tests_properties(${layout_tests} PROPERTIES COST 18)
endif()
set_tests_properties(misbehaving_server.StalledServerTest PROPERTIES COST 95)
set_tests_properties(misbehaving_server.BlockedStartTest PROPERTIES COST 60)

option(MASTERVOL_PACKAGE_TESTS
    "Check the Linux packages, install and remove them in scratch roots, and rebuild and sign the release" ON)
add_test(NAME manual_page
    COMMAND ${MASTERVOL_CONTAINED} ${CMAKE_CURRENT_SOURCE_DIR}/tests/release/check_manual_page.sh
            ${CMAKE_BINARY_DIR}/generated/mastervol.1 ${CMAKE_BINARY_DIR}/generated/mastervol.1.gz
            ${CMAKE_CURRENT_SOURCE_DIR})
set_tests_properties(manual_page PROPERTIES SKIP_RETURN_CODE 77)
if(MASTERVOL_PACKAGE_TESTS)
    # The plain release of the committed HEAD, built once in a fresh clone for the tests that read one.
    set(head_snapshot ${CMAKE_BINARY_DIR}/head-snapshot)
    add_test(NAME head_snapshot
        COMMAND ${MASTERVOL_CONTAINED} ${CMAKE_CURRENT_SOURCE_DIR}/tests/release/build_head_snapshot.sh
                ${CMAKE_CURRENT_SOURCE_DIR} ${head_snapshot})
    set_tests_properties(head_snapshot PROPERTIES FIXTURES_SETUP head_snapshot)
    # The source tarball's tests of the committed HEAD, on a machine without the programs that some need.
    add_test(NAME missing_programs
        COMMAND ${MASTERVOL_CONTAINED} ${CMAKE_CURRENT_SOURCE_DIR}/tests/release/check_missing_programs.sh
                ${CMAKE_CURRENT_SOURCE_DIR} ${head_snapshot})
    set_tests_properties(missing_programs PROPERTIES TIMEOUT 1800 COST 40 SKIP_RETURN_CODE 77)
    add_test(NAME linux_packages
        COMMAND ${MASTERVOL_CONTAINED} ${CMAKE_CURRENT_SOURCE_DIR}/tests/release/check_linux_packages.sh
                ${CMAKE_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR} ${PROJECT_VERSION})
    # Rebuilds the committed HEAD in fresh clones, to the snapshot's bytes: it proves what is committed, not
    # the work tree.
    add_test(NAME reproducible_release
        COMMAND ${MASTERVOL_CONTAINED} ${CMAKE_CURRENT_SOURCE_DIR}/tests/release/check_reproducible_release.sh
                ${CMAKE_CURRENT_SOURCE_DIR} ${head_snapshot})
    set_tests_properties(missing_programs reproducible_release PROPERTIES FIXTURES_REQUIRED head_snapshot)
    # What a release refuses before it builds, in fresh clones of the committed HEAD.
    add_test(NAME release_refusals
        COMMAND ${MASTERVOL_CONTAINED} ${CMAKE_CURRENT_SOURCE_DIR}/tests/release/check_release_refusals.sh ${CMAKE_CURRENT_SOURCE_DIR})
    # Every published release's kept sums, against the README's file names and a rebuild in a fresh clone.
    add_test(NAME published_releases
        COMMAND ${MASTERVOL_CONTAINED} ${CMAKE_CURRENT_SOURCE_DIR}/tests/release/check_published_releases.sh ${CMAKE_CURRENT_SOURCE_DIR})
    # Signs a release of the committed HEAD with throwaway keys, and rebuilds it without them.
    add_test(NAME signed_release
        COMMAND ${MASTERVOL_CONTAINED} ${CMAKE_CURRENT_SOURCE_DIR}/tests/release/check_signed_release.sh ${CMAKE_CURRENT_SOURCE_DIR})
endif()

# No test may hang the suite: each gets a bound far past its time with two suites at once and four busy
# loops on two cores (a time limit guards against a hang; it is no verdict).
set_tests_properties(pulse_endpoint ${misbehaving_server_tests} ${alsa_endpoint_tests} PROPERTIES TIMEOUT 1800)
# The layouts are all work, which the sanitizers multiply: with two suites at once, a share took over 600 s.
if(sanitizer_logs)
    set_tests_properties(${layout_tests} PROPERTIES TIMEOUT 3600)
endif()
# At load 7 on two cores, login_runtime_folder (44 s alone) ran past 120 s.
set_tests_properties(sound_server_fixture readme_examples no_autospawn login_runtime_folder manual_page
    PROPERTIES TIMEOUT 900)
# Two of its tests are ended by a time limit of 60 s.
set_tests_properties(contained PROPERTIES TIMEOUT 900)
# Tests that run none of the program's code: the sanitizers' preset leaves them out (CMakePresets.json), as
# its build could find nothing there that the plain one does not.
set_tests_properties(sound_server_fixture manual_page contained PROPERTIES LABELS no-program-code)
if(MASTERVOL_PACKAGE_TESTS)
    set_tests_properties(linux_packages PROPERTIES TIMEOUT 900 SKIP_RETURN_CODE 77)
    set_tests_properties(reproducible_release PROPERTIES TIMEOUT 3600 SKIP_RETURN_CODE 77)
    set_tests_properties(signed_release PROPERTIES TIMEOUT 3600)
    set_tests_properties(head_snapshot release_refusals published_releases PROPERTIES TIMEOUT 900)
    # Outside a git checkout (a source tarball) the release tests have nothing to build from.
    set_tests_properties(head_snapshot release_refusals signed_release published_releases PROPERTIES SKIP_RETURN_CODE 77)
    # First of all: two of the longest wait for it.
    set_tests_properties(head_snapshot PROPERTIES COST 140)
    set_tests_properties(signed_release PROPERTIES COST 130)
    set_tests_properties(reproducible_release PROPERTIES COST 105)
endif()
