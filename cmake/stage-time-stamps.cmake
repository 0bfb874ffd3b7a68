# Run by cpack after staging, before packing: every staged file and folder gets the time of
# SOURCE_DATE_EPOCH (when set), so that the archives' entry times do not depend on when they were built.
if(DEFINED ENV{SOURCE_DATE_EPOCH})
    execute_process(
        COMMAND find ${CPACK_TEMPORARY_INSTALL_DIRECTORY} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
        COMMAND_ERROR_IS_FATAL ANY)
endif()
