# The Windows program: a console PE that imports only from Windows' own DLLs.
enable_language(RC)

set(MASTERVOL_WINDOWS_COMPILE_OPTIONS
    -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -ffunction-sections -fdata-sections -Wall -Wextra -Werror)
target_compile_options(mastervol_core PRIVATE ${MASTERVOL_WINDOWS_COMPILE_OPTIONS})

add_executable(mastervol
    cli/main_windows.cpp
    endpoint/core_audio_endpoint_volume.cpp
    resources/mastervol.rc)
target_compile_options(mastervol PRIVATE ${MASTERVOL_WINDOWS_COMPILE_OPTIONS})
# wmain receives the wide argument vector; static runtime libraries keep gcc's DLLs out of the imports.
target_link_options(mastervol PRIVATE -municode -static -static-libgcc -static-libstdc++ -s -Wl,--gc-sections)
target_link_libraries(mastervol PRIVATE mastervol_core ole32)
set_source_files_properties(resources/mastervol.rc PROPERTIES
    OBJECT_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/mastervol.manifest)

add_test(NAME shipped_program
    COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/tests/check_windows_program.sh
            $<TARGET_FILE:mastervol> ${CMAKE_OBJDUMP} ${MASTERVOL_EXPECTED_PE_FORMAT})
