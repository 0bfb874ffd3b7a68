# The parser's fuzzer (clang's libFuzzer with AddressSanitizer and UndefinedBehaviorSanitizer).
set(MASTERVOL_FUZZ_SECONDS 30 CACHE STRING "How long the fuzz test runs")
set(MASTERVOL_FUZZ_FLAGS -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=all)

add_executable(parse_fuzzer tests/fuzz/parse_fuzzer.cpp cli/volume_request.cpp)
target_include_directories(parse_fuzzer PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
target_compile_options(parse_fuzzer PRIVATE -g -O1 -Wall -Wextra -Werror ${MASTERVOL_FUZZ_FLAGS})
target_link_options(parse_fuzzer PRIVATE ${MASTERVOL_FUZZ_FLAGS})

# New inputs go to the build folder's corpus; the seeds in the repository are only read.
file(MAKE_DIRECTORY ${CMAKE_BINARY_DIR}/corpus)
add_test(NAME parse_fuzzer
    COMMAND ${MASTERVOL_CONTAINED} $<TARGET_FILE:parse_fuzzer> -max_total_time=${MASTERVOL_FUZZ_SECONDS} -print_final_stats=1
            -artifact_prefix=${CMAKE_BINARY_DIR}/
            ${CMAKE_BINARY_DIR}/corpus ${CMAKE_CURRENT_SOURCE_DIR}/tests/fuzz/corpus)
math(EXPR fuzz_timeout "${MASTERVOL_FUZZ_SECONDS} + 600")
set_tests_properties(parse_fuzzer PROPERTIES TIMEOUT ${fuzz_timeout})
