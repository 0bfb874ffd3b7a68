# What users download: a zip for Windows, a Debian and an RPM package for Linux, each written by
# `cpack` in the preset's build folder (scripts/release makes them all, reproducibly).
set(CPACK_PACKAGE_NAME mastervol)
set(CPACK_PACKAGE_VERSION ${MASTERVOL_VERSION})
set(CPACK_PACKAGE_VENDOR "The mastervol developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "read and set the master volume, reported as the exit status")
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
# What is staged is evened out before it is packed (cmake/stage-packages.cmake), so that two builds of
# one commit give the same bytes.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/stage-packages.cmake)
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_SOURCE_DIR}/cmake/even-packages.cmake)
# Installed where the package says, never elsewhere.
set(CPACK_PACKAGE_RELOCATABLE OFF)

if(WIN32)
    # The Windows user's guide: plain text of its own, written for Windows alone, with the version
    # filled in.
    set(guide ${CMAKE_BINARY_DIR}/generated/README)
    configure_file(resources/windows/guide.txt ${guide} @ONLY)
    # Text files that every supported Windows opens: a .txt name, and CRLF line ends for the Notepad of
    # Vista, 7 and 8.1 (which shows the guide's characters alike in every code page: it is ASCII).
    foreach(text ${guide}:README.txt ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE:LICENSE.txt)
        string(REGEX MATCH "^(.*):([^:]*)$" text ${text})
        set(source ${CMAKE_MATCH_1})
        set(shipped ${CMAKE_MATCH_2})
        file(READ ${source} content)
        string(REPLACE "\n" "\r\n" content "${content}")
        file(WRITE ${CMAKE_BINARY_DIR}/generated/${shipped} "${content}")
        install(FILES ${CMAKE_BINARY_DIR}/generated/${shipped} DESTINATION .)
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE)
    # Packed as built, already stripped by the linker: a strip here would break a signature.
    install(TARGETS mastervol mastervolw RUNTIME DESTINATION .)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME mastervol-${MASTERVOL_VERSION}-win32)
    set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
else()
    include(GNUInstallDirs)
    set(generated ${CMAKE_BINARY_DIR}/generated)
    configure_file(resources/man/mastervol.1 ${generated}/mastervol.1 @ONLY)
    # The packages' changelogs are the project's (changelog.cmake): a release is its version and its date.
    include(${CMAKE_CURRENT_LIST_DIR}/changelog.cmake)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md)
    set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The mastervol developers <mastervol@example.org>")
    write_debian_changelog(${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md ${generated}/changelog
        "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
    # A package without a Debian revision is native: its changelog is changelog.gz, in Debian's format.
    # Debian wants both compressed, and reproducibly (no name or time stamp in the gzip header).
    add_custom_command(
        OUTPUT ${generated}/mastervol.1.gz ${generated}/changelog.gz
        COMMAND gzip -9nkf ${generated}/mastervol.1 ${generated}/changelog
        DEPENDS ${generated}/mastervol.1 ${generated}/changelog)
    add_custom_target(compressed_documents ALL
        DEPENDS ${generated}/mastervol.1.gz ${generated}/changelog.gz)

    install(TARGETS mastervol RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
    install(FILES ${generated}/mastervol.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    install(FILES LICENSE DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/mastervol)
    # The deb carries Debian's copyright file and changelog in the licence's place (stage-packages.cmake).
    set(CPACK_MASTERVOL_DEBIAN_DOCUMENTS ${CMAKE_CURRENT_SOURCE_DIR}/resources/debian/copyright ${generated}/changelog.gz)

    set(CPACK_GENERATOR DEB RPM)
    set(CPACK_STRIP_FILES ON)
    set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_SECTION sound)
    set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
    # dpkg-shlibdeps finds the libraries the program links: libpulse0 and libc6. alsa-lib is opened at
    # run time, so it is named here, with the floor that its symbols file gives the functions called.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libasound2 (>= 1.0.17)")
    string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
        "mastervol reads the level and mute state of the default output of a\n"
        "PulseAudio or PipeWire sound server (or, where none runs, of ALSA's\n"
        "mixer), sets them on request, and reports the state it found, before\n"
        "any change, through its exit status alone. It never prints.")

    set(CPACK_RPM_FILE_NAME RPM-DEFAULT)
    set(CPACK_RPM_PACKAGE_RELEASE 1)
    set(CPACK_RPM_PACKAGE_LICENSE MIT)
    set(CPACK_RPM_PACKAGE_SUMMARY "Read and set the master volume, reported as the exit status")
    set(CPACK_RPM_PACKAGE_GROUP "Applications/Multimedia")
    set(CPACK_RPM_PACKAGE_DESCRIPTION "${CPACK_DEBIAN_PACKAGE_DESCRIPTION}")
    # Requires come from rpm's own dependency generator; the system's directories are not ours to own.
    set(CPACK_RPM_PACKAGE_AUTOREQ ON)
    # Opened at run time, where rpm's generator cannot see it.
    set(CPACK_RPM_PACKAGE_REQUIRES "libasound.so.2()(64bit)")
    set(CPACK_RPM_EXCLUDE_FROM_AUTO_FILELIST_ADDITION /usr/share/man /usr/share/man/man1)
    # The licence, which an install without documentation keeps too.
    set(CPACK_RPM_USER_FILELIST "%license ${CPACK_PACKAGING_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/doc/mastervol/LICENSE")
    # What an RPM user reads with `rpm -q --changelog`: the project's own changelog.
    write_rpm_changelog(${CMAKE_CURRENT_SOURCE_DIR}/CHANGELOG.md ${generated}/rpm-changelog
        "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
    set(CPACK_RPM_CHANGELOG_FILE ${generated}/rpm-changelog)
    # Reproducible: build time, host and file times from SOURCE_DATE_EPOCH; no build-id links. The program
    # is staged stripped, as in the deb (stage-packages.cmake): rpm strips nothing more, so both packages
    # carry the same bytes.
    string(CONCAT CPACK_RPM_SPEC_MORE_DEFINE
        "%define use_source_date_epoch_as_buildtime 1\n"
        "%define clamp_mtime_to_source_date_epoch 1\n"
        "%define _buildhost reproducible\n"
        "%define _build_id_links none\n"
        "%define __strip /bin/true")
endif()

include(CPack)
