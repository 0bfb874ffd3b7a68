# The Windows programs' tests: as the loader sees them, in the CPU emulator, and under Wine; the console
# program and its windowless twin alike.
foreach(program mastervol:CUI mastervolw:GUI)
    string(REPLACE ":" ";" program ${program})
    list(GET program 0 name)
    list(GET program 1 subsystem)
    add_test(NAME shipped_program_${name}
        COMMAND ${MASTERVOL_CONTAINED} ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/check_windows_program.sh
                $<TARGET_FILE:${name}> ${CMAKE_OBJDUMP} ${MASTERVOL_EXPECTED_PE_FORMAT} ${subsystem})
    set_tests_properties(shipped_program_${name} PROPERTIES TIMEOUT 300)
    if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        # The shipped bytes themselves, run in a CPU emulator against the Windows cases.
        add_test(NAME emulated_program_${name}
            COMMAND ${MASTERVOL_CONTAINED} /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/emulator/emulated_program_test.py
                    $<TARGET_FILE:${name}>)
        set_tests_properties(emulated_program_${name} PROPERTIES TIMEOUT 900)
    endif()
endforeach()

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    add_test(NAME windows_zip
        COMMAND ${MASTERVOL_CONTAINED} /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/check_windows_zip.py
                ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
    set_tests_properties(windows_zip PROPERTIES TIMEOUT 300)
endif()

# Under Wine only the x86-64 build runs: there it is proven against a test double of the endpoint
# server, and against Wine's own audio stack.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(MASTERVOL_WINE_TEST_LINK_OPTIONS -static -static-libgcc -static-libstdc++)
    add_library(endpoint_double SHARED tests/windows/wine/endpoint_double.cpp tests/windows/wine/endpoint_double.def)
    set_target_properties(endpoint_double PROPERTIES PREFIX "")
    target_compile_options(endpoint_double PRIVATE -Wall -Wextra -Werror)
    target_link_options(endpoint_double PRIVATE ${MASTERVOL_WINE_TEST_LINK_OPTIONS})
    target_link_libraries(endpoint_double PRIVATE ole32)

    add_executable(launch tests/windows/wine/launch.cpp)
    target_compile_options(launch PRIVATE -Wall -Wextra -Werror)
    target_link_options(launch PRIVATE -municode ${MASTERVOL_WINE_TEST_LINK_OPTIONS})

    add_test(NAME wine_endpoint
        COMMAND ${MASTERVOL_CONTAINED} /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/wine/wine_endpoint_test.py
                --build-dir ${CMAKE_BINARY_DIR})
    set_tests_properties(wine_endpoint PROPERTIES TIMEOUT 1800)
endif()
