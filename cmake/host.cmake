# The Linux program over libpulse.
find_path(PULSE_INCLUDE_DIR pulse/pulseaudio.h REQUIRED)
find_library(PULSE_LIBRARY pulse REQUIRED)

set(MASTERVOL_HOST_WARNINGS -Wall -Wextra -Wpedantic -Werror)

add_executable(mastervol
    cli/main_linux.cpp
    endpoint/pulse_endpoint_volume.cpp)
target_compile_options(mastervol PRIVATE ${MASTERVOL_HOST_WARNINGS})
target_include_directories(mastervol PRIVATE ${PULSE_INCLUDE_DIR})
target_link_libraries(mastervol PRIVATE mastervol_core ${PULSE_LIBRARY})
# Every shared library costs start-up time: the C++ runtime is linked in, and unused ones dropped.
target_link_options(mastervol PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed -Wl,-O1)
