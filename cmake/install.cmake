# What `cmake --install` puts where (GNU layout), the man pages made from
# their sources at build time, and the Debian package (`cpack -G DEB`).
#   bin/tqxsplit, bin/tqxcheck
#   lib/tqxsplit/libtqxsection.so (lib/<multiarch>/tqxsplit/ for prefix /usr):
#     tqxsplit finds it there, relative to itself
#   share/man/man1/tqxsplit.1, tqxcheck.1
#   share/bash-completion/completions/tqxsplit (and tqxcheck)
#   share/doc/tqxsplit/README.md, LICENSE
option(TQX_MAN_PAGES "Make the man pages (needs scdoc)" ON)

install(TARGETS tqxsplit tqxcheck RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS tqxsection LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/tqxsplit)

if(TQX_MAN_PAGES)
  find_program(TQX_SCDOC scdoc)
  if(NOT TQX_SCDOC)
    message(FATAL_ERROR "scdoc, which makes the man pages, is missing: install the Debian "
      "package scdoc (tools/setup.sh does), or configure with -DTQX_MAN_PAGES=OFF")
  endif()
  set(tqx_man_pages "")
  foreach(page IN ITEMS tqxsplit.1 tqxcheck.1)
    set(source ${PROJECT_SOURCE_DIR}/packaging/man/${page}.scd)
    set(output ${PROJECT_BINARY_DIR}/man/${page})
    add_custom_command(OUTPUT ${output}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
      COMMAND ${CMAKE_COMMAND} -DSCDOC=${TQX_SCDOC} -DSOURCE=${source} -DOUTPUT=${output}
        -P ${PROJECT_SOURCE_DIR}/cmake/scdoc.cmake
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/cmake/scdoc.cmake
      COMMENT "Making the man page ${page}")
    list(APPEND tqx_man_pages ${output})
  endforeach()
  add_custom_target(tqx_man_pages ALL DEPENDS ${tqx_man_pages})
  install(FILES ${tqx_man_pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# One file completes both programs; bash-completion loads it by command name.
set(tqx_completion ${PROJECT_SOURCE_DIR}/packaging/bash-completion/tqxsplit)
install(FILES ${tqx_completion}
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES ${tqx_completion} RENAME tqxcheck
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/bash-completion/completions)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
  DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The Debian package: the installed files under /usr, its dependencies found
# by dpkg-shlibdeps from the libraries the executables and the module link.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tqxsplit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "split TQX toolpath files into pieces that each run on their own")
set(CPACK_PACKAGE_DESCRIPTION
  "tqxsplit splits a large toolpath file in the TQX text format into numbered pieces of about a chosen size; every piece ends with a safe retract and an end-of-program record, and every later piece begins with a header restating the texts, the tool change and the moves back. tqxcheck checks the pieces of a split against its input.")
set(CPACK_PACKAGE_CONTACT "tqxsplit maintainers <maintainers@tqxsplit.invalid>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
include(CPack)
