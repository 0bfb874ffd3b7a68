# Run by cpack after packing, once for each package. What cpack writes follows the file system that it
# packs from: the zip's members come in the order in which that file system lists a folder, and the deb's
# Installed-Size counts the folders' own sizes, which differ from one file system to another (ext4 and
# tmpfs, say). Both are evened out here, so that a rebuild on any file system gives the same bytes.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
    set(unpacked ${package}.unpacked)
    file(REMOVE_RECURSE ${unpacked})
    file(MAKE_DIRECTORY ${unpacked})
    if(package MATCHES "\\.zip$")
        # Unpacked with their times, and packed again in the order of their names.
        execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${package} WORKING_DIRECTORY ${unpacked}
            COMMAND_ERROR_IS_FATAL ANY)
        file(GLOB_RECURSE members LIST_DIRECTORIES false RELATIVE ${unpacked} ${unpacked}/*)
        list(SORT members)
        file(REMOVE ${package})
        execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${package} --format=zip -- ${members}
            WORKING_DIRECTORY ${unpacked} COMMAND_ERROR_IS_FATAL ANY)
    elseif(package MATCHES "\\.deb$")
        # Installed-Size as dpkg-gencontrol counts it: each file's size in whole KiB, rounded up, and one
        # KiB for each folder and link. dpkg-deb packs again in the order of the names, with SOURCE_DATE_EPOCH.
        execute_process(COMMAND dpkg-deb --raw-extract ${package} ${unpacked} COMMAND_ERROR_IS_FATAL ANY)
        file(GLOB_RECURSE entries LIST_DIRECTORIES true ${unpacked}/*)
        set(kibibytes 0)
        foreach(entry IN LISTS entries)
            if(entry MATCHES "/DEBIAN(/|$)")
                continue()
            endif()
            if(IS_SYMLINK ${entry} OR IS_DIRECTORY ${entry})
                math(EXPR kibibytes "${kibibytes} + 1")
            else()
                file(SIZE ${entry} size)
                math(EXPR kibibytes "${kibibytes} + (${size} + 1023) / 1024")
            endif()
        endforeach()
        file(READ ${unpacked}/DEBIAN/control control)
        string(REGEX REPLACE "\nInstalled-Size: [0-9]+\n" "\nInstalled-Size: ${kibibytes}\n" control "${control}")
        file(WRITE ${unpacked}/DEBIAN/control "${control}")
        file(REMOVE ${package})
        execute_process(COMMAND dpkg-deb --root-owner-group -Zgzip -z9 --build ${unpacked} ${package}
            OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
    endif()
    file(REMOVE_RECURSE ${unpacked})
endforeach()
