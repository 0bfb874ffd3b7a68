# The Linux program over libpulse, and over ALSA's own mixer where no sound server runs.
find_path(PULSE_INCLUDE_DIR pulse/pulseaudio.h REQUIRED)
find_library(PULSE_LIBRARY pulse REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(ALSA REQUIRED IMPORTED_TARGET alsa)

set(MASTERVOL_HOST_WARNINGS -Wall -Wextra -Wpedantic -Werror)

add_executable(mastervol
    cli/main_linux.cpp
    cli/run_bound_linux.cpp
    endpoint/alsa_endpoint_volume.cpp
    endpoint/alsa_library.cpp
    endpoint/connection_attempts.cpp
    endpoint/linux_endpoint_volume.cpp
    endpoint/pulse_endpoint_volume.cpp)
target_compile_options(mastervol PRIVATE ${MASTERVOL_HOST_WARNINGS})
# alsa-lib's headers only: the program opens the library itself, on the ALSA path alone.
target_include_directories(mastervol PRIVATE ${PULSE_INCLUDE_DIR} ${ALSA_INCLUDE_DIRS})
target_link_libraries(mastervol PRIVATE mastervol_core ${PULSE_LIBRARY})
# Every shared library costs start-up time: the C++ runtime is linked in, and unused ones dropped.
target_link_options(mastervol PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed -Wl,-O1)
# The program's own connect stands in for the C library's in every library: it sees where libpulse looks.
target_link_options(mastervol PRIVATE -Wl,--export-dynamic-symbol=connect)

# Debian's hardening (dpkg-buildflags with hardening=+all) for everything that goes into the program: a
# position-independent program, stack protector and clash protection, control-flow protection, fortified
# calls, format checks, and read-only relocations bound at start-up. Control-flow protection does not
# reach the linked program: Debian 12's C start-up files lack its property.
set(MASTERVOL_HARDENING_COMPILE_OPTIONS -fPIE -fstack-protector-strong -fstack-clash-protection
    -fcf-protection -Wformat -Werror=format-security
    $<$<NOT:$<CONFIG:Debug>>:-D_FORTIFY_SOURCE=2>)
# The code throws nothing; without exception tables, the C++ runtime's unwinder stays out of the program,
# and with it a symbol of glibc 2.35.
foreach(target mastervol_core mastervol)
    target_compile_options(${target} PRIVATE ${MASTERVOL_HARDENING_COMPILE_OPTIONS} -fno-exceptions)
endforeach()
target_link_options(mastervol PRIVATE -pie -Wl,-z,relro -Wl,-z,now)
