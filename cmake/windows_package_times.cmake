# Run by `cpack -G ZIP` (CPACK_PRE_BUILD_SCRIPTS) once it has installed the
# files into its staging folder, before it makes the zip: every file and
# folder there is given the time SOURCE_DATE_EPOCH, which the zip then
# stores, in place of the time it was built.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  message(FATAL_ERROR "SOURCE_DATE_EPOCH is not set: tools/package-windows.sh sets it")
endif()
execute_process(COMMAND find ${CPACK_TEMPORARY_DIRECTORY} -exec touch -h -d @$ENV{SOURCE_DATE_EPOCH} {} +
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "touch failed in ${CPACK_TEMPORARY_DIRECTORY}: ${status}")
endif()
