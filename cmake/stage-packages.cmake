# Run by cpack after staging, before packing, once for each package.
# Debian's copyright file and changelog take the licence's place in the deb: Debian wants the licence there,
# under that name, and no second copy.
if(CPACK_GENERATOR STREQUAL "DEB")
    file(GLOB_RECURSE licence ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
    list(FILTER licence INCLUDE REGEX "/doc/mastervol/LICENSE$")
    if(NOT licence)
        message(FATAL_ERROR "no licence staged for the deb to replace")
    endif()
    get_filename_component(documents ${licence} DIRECTORY)
    file(REMOVE ${licence})
    file(COPY ${CPACK_MASTERVOL_DEBIAN_DOCUMENTS} DESTINATION ${documents} FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endif()
# The program as both packages carry it: stripped, and without the compilers' .comment notes, which
# rpm's own strip would remove from the rpm alone.
if(CPACK_GENERATOR MATCHES "^(DEB|RPM)$")
    file(GLOB_RECURSE programs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/bin/mastervol)
    if(NOT programs)
        message(FATAL_ERROR "no program staged")
    endif()
    execute_process(COMMAND objcopy --remove-section=.comment ${programs} COMMAND_ERROR_IS_FATAL ANY)
endif()
# Folders are 0755 whatever the umask of the build (files get theirs from the install rules).
execute_process(COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY} -type d -exec chmod 0755 {} +
    COMMAND_ERROR_IS_FATAL ANY)
# Every staged file and folder gets the time of SOURCE_DATE_EPOCH (when set), so that the archives' entry
# times do not depend on when they were built.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(
        COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
        COMMAND_ERROR_IS_FATAL ANY)
endif()
