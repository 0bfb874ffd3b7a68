# The Windows program: a console PE that imports only from Windows' own DLLs.
enable_language(RC)

set(MASTERVOL_WINDOWS_COMPILE_OPTIONS
    -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -ffunction-sections -fdata-sections -Wall -Wextra -Werror)
target_compile_options(mastervol_core PRIVATE ${MASTERVOL_WINDOWS_COMPILE_OPTIONS})
# Link-time optimisation keeps the shipped program within 16 KiB.
set_target_properties(mastervol_core PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)

# The program never unwinds, but the runtime's start-up objects bring unwind tables along: the linker's
# own script, with them discarded instead of kept.
execute_process(COMMAND ${CMAKE_LINKER} --verbose OUTPUT_VARIABLE linker_output COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "^.*\n=+\n(.*)\n=+\n.*$" "\\1" linker_script "${linker_output}")
string(REGEX REPLACE "\\.eh_frame[^{]*{[^}]*}" "/DISCARD/ : { *(.eh_frame*) }" linker_script "${linker_script}")
if(NOT linker_script MATCHES "DISCARD/ : { \\*\\(\\.eh_frame")
    message(FATAL_ERROR "the linker's script has no .eh_frame section to discard")
endif()
file(WRITE ${CMAKE_BINARY_DIR}/generated/no-unwind-tables.ld "${linker_script}")

# The console program, and its windowless twin for shortcuts, hotkeys and Task Scheduler: the same code,
# the same manifest and hardening, under the GUI subsystem, so that Windows gives it no console window.
# Its entry stays the console start-up's, which calls wmain and leaves the runtime's error reports to
# the (absent) standard error, never to a message box that would wait for a click; the subsystem alone
# tells the two apart.
# Their code, compiled once for both: the two differ only in their resources and link options.
add_library(mastervol_windows OBJECT
    cli/main_windows.cpp
    cli/run_bound_windows.cpp
    endpoint/core_audio_endpoint_volume.cpp)
target_compile_options(mastervol_windows PRIVATE ${MASTERVOL_WINDOWS_COMPILE_OPTIONS})
target_include_directories(mastervol_windows PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
set_target_properties(mastervol_windows PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
function(add_mastervol_program name subsystem)
    add_executable(${name} $<TARGET_OBJECTS:mastervol_windows> resources/mastervol.rc)
    # The program's own names for its version resource, in a header: windres loses quotes given with -D.
    file(WRITE ${CMAKE_BINARY_DIR}/generated/${name}/program.h
        "#pragma once\n#define MASTERVOL_PROGRAM_NAME \"${name}\"\n#define MASTERVOL_PROGRAM_FILE \"${name}.exe\"\n")
    # wmain receives the wide argument vector; static runtime libraries keep gcc's DLLs out of the imports.
    target_link_options(${name} PRIVATE -municode -static -static-libgcc -static-libstdc++ -s -Wl,--gc-sections)
    target_link_libraries(${name} PRIVATE mastervol_core ole32)
    # Hardening the loader applies: no-execute data, a randomised base (so the relocations stay), terminal
    # server aware. The program installs no SEH handler, so the 32-bit image says so.
    target_link_options(${name} PRIVATE -Wl,--nxcompat -Wl,--dynamicbase -Wl,--tsaware
        $<$<EQUAL:${CMAKE_SIZEOF_VOID_P},4>:-Wl,--no-seh>)
    # Windows Vista (6.0) is the floor: an older Windows refuses to start the program instead of failing
    # later.
    target_link_options(${name} PRIVATE -Wl,--subsystem,${subsystem}:6.0
        -Wl,--major-os-version,6,--minor-os-version,0)
    if(subsystem STREQUAL "windows")
        target_link_options(${name} PRIVATE
            -Wl,--entry,$<IF:$<EQUAL:${CMAKE_SIZEOF_VOID_P},4>,_mainCRTStartup,mainCRTStartup>)
    endif()
    set_target_properties(${name} PROPERTIES INTERPROCEDURAL_OPTIMIZATION ON)
    # The program never unwinds: the linker's script without the runtime's unwind tables (above).
    target_link_options(${name} PRIVATE -Wl,-T,${CMAKE_BINARY_DIR}/generated/no-unwind-tables.ld)
    target_include_directories(${name} PRIVATE ${CMAKE_BINARY_DIR}/generated/${name} ${CMAKE_BINARY_DIR}/generated)
endfunction()

file(STRINGS LICENSE MASTERVOL_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
configure_file(resources/version.h.in ${CMAKE_BINARY_DIR}/generated/version.h)
set_source_files_properties(resources/mastervol.rc PROPERTIES
    OBJECT_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/resources/mastervol.manifest;${CMAKE_BINARY_DIR}/generated/version.h")

add_mastervol_program(mastervol console)
add_mastervol_program(mastervolw windows)
