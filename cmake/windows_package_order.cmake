# Run by `cpack -G ZIP` (CPACK_POST_BUILD_SCRIPTS) once it has made the zip:
# its entries are put in the order of their names
# (packaging/windows/sort_zip.py), as CPack adds them in the order the file
# system lists the staging folder.
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  execute_process(COMMAND ${CPACK_TQX_PYTHON} ${CPACK_TQX_SORT_ZIP} ${package} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${CPACK_TQX_SORT_ZIP} failed on ${package}: ${status}")
  endif()
endforeach()
