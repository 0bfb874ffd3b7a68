# The Windows program: a console PE that imports only from Windows' own DLLs.
enable_language(RC)

set(MASTERVOL_WINDOWS_COMPILE_OPTIONS
    -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -ffunction-sections -fdata-sections -Wall -Wextra -Werror)
target_compile_options(mastervol_core PRIVATE ${MASTERVOL_WINDOWS_COMPILE_OPTIONS})
# Link-time optimisation keeps the shipped program within 16 KiB.
set_target_properties(mastervol_core PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)

add_executable(mastervol
    cli/main_windows.cpp
    endpoint/core_audio_endpoint_volume.cpp
    resources/mastervol.rc)
target_compile_options(mastervol PRIVATE ${MASTERVOL_WINDOWS_COMPILE_OPTIONS})
# wmain receives the wide argument vector; static runtime libraries keep gcc's DLLs out of the imports.
target_link_options(mastervol PRIVATE -municode -static -static-libgcc -static-libstdc++ -s -Wl,--gc-sections)
target_link_libraries(mastervol PRIVATE mastervol_core ole32)
# Hardening the loader applies: no-execute data, a randomised base (so the relocations stay), terminal
# server aware. The program installs no SEH handler, so the 32-bit image says so.
target_link_options(mastervol PRIVATE -Wl,--nxcompat -Wl,--dynamicbase -Wl,--tsaware
    $<$<EQUAL:${CMAKE_SIZEOF_VOID_P},4>:-Wl,--no-seh>)
set_target_properties(mastervol PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
configure_file(resources/version.h.in ${CMAKE_BINARY_DIR}/generated/version.h)
target_include_directories(mastervol PRIVATE ${CMAKE_BINARY_DIR}/generated)
set_source_files_properties(resources/mastervol.rc PROPERTIES
    OBJECT_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/resources/mastervol.manifest;${CMAKE_BINARY_DIR}/generated/version.h")

add_test(NAME shipped_program
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_windows_program.sh
            $<TARGET_FILE:mastervol> ${CMAKE_OBJDUMP} ${MASTERVOL_EXPECTED_PE_FORMAT})
set_tests_properties(shipped_program PROPERTIES TIMEOUT 60)

if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # The shipped bytes themselves, run in a CPU emulator against the Windows cases.
    add_test(NAME emulated_program
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/emulator/emulated_program_test.py
                $<TARGET_FILE:mastervol>)
    set_tests_properties(emulated_program PROPERTIES TIMEOUT 300)
    add_test(NAME windows_zip
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_windows_zip.py
                ${CMAKE_BINARY_DIR} ${PROJECT_VERSION})
    set_tests_properties(windows_zip PROPERTIES TIMEOUT 120)
endif()

# Under Wine only the x86-64 build runs: there it is proven against a test double of the endpoint
# server, and against Wine's own audio stack.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(MASTERVOL_WINE_TEST_LINK_OPTIONS -static -static-libgcc -static-libstdc++)
    add_library(endpoint_double SHARED tests/wine/endpoint_double.cpp tests/wine/endpoint_double.def)
    set_target_properties(endpoint_double PROPERTIES PREFIX "")
    target_compile_options(endpoint_double PRIVATE -Wall -Wextra -Werror)
    target_link_options(endpoint_double PRIVATE ${MASTERVOL_WINE_TEST_LINK_OPTIONS})
    target_link_libraries(endpoint_double PRIVATE ole32)

    add_executable(launch tests/wine/launch.cpp)
    target_compile_options(launch PRIVATE -Wall -Wextra -Werror)
    target_link_options(launch PRIVATE -municode ${MASTERVOL_WINE_TEST_LINK_OPTIONS})

    add_test(NAME wine_endpoint
        COMMAND /usr/bin/python3 ${CMAKE_CURRENT_SOURCE_DIR}/tests/wine/wine_endpoint_test.py
                --build-dir ${CMAKE_BINARY_DIR})
    set_tests_properties(wine_endpoint PROPERTIES TIMEOUT 900)
endif()
