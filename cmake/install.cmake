# What `cmake --install` puts where (GNU layout), the man pages made from
# their sources at build time, and the Debian package (`cpack -G DEB`).
#   bin/tqxsplit, bin/tqxcheck
#   lib/tqxsplit/libtqxsection.so (lib/<multiarch>/tqxsplit/ for prefix /usr):
#     tqxsplit finds it there, relative to itself
#   share/man/man1/tqxsplit.1, tqxcheck.1
#   share/bash-completion/completions/tqxsplit (and tqxcheck)
#   share/doc/tqxsplit/README.md, LICENSE, and docs/ beside them (the
#     documents, the report's schema, the images), so that the README's
#     links resolve in the installation as in the checkout
option(TQX_MAN_PAGES "Make the man pages (needs scdoc)" ON)

# Folders made by the installation are 0755 whatever the umask.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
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
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ
  FILES_MATCHING PATTERN "*.md" PATTERN "*.json" PATTERN "*.png")

# The Debian package: the installed files under /usr, with what Debian
# wants beside them (cmake/debian_package.cmake: compressed man pages, the
# copyright file and changelog from packaging/debian/, the dependencies).
# tools/package.sh makes it reproducibly: the same bytes from any build
# folder, with SOURCE_DATE_EPOCH for every time stamp in it.
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/debian/changelog tqx_changelog_top LIMIT_COUNT 1)
if(NOT tqx_changelog_top MATCHES "^tqxsplit \\(${PROJECT_VERSION}\\) ")
  message(FATAL_ERROR "packaging/debian/changelog starts with \"${tqx_changelog_top}\": "
    "its first entry must be for version ${PROJECT_VERSION}")
endif()
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tqxsplit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "split TQX toolpath files into pieces that each run on their own")
# Debian shows the description as written: lines of at most 80 columns.
set(CPACK_PACKAGE_DESCRIPTION [=[
tqxsplit splits a large toolpath file in the TQX text format into numbered
pieces of about a chosen size, so that a machine with little program memory
can run a long program piece by piece. Every piece ends with a safe retract
and an end-of-program record; every later piece begins with a header
restating the texts, the last tool change and the moves back to where the
previous piece stopped.

tqxcheck checks the pieces of a split against its input: every record the
split keeps is there once, in order, byte for byte, and every piece is
whole.]=])
set(CPACK_PACKAGE_CONTACT "tqxsplit maintainers <maintainers@tqxsplit.invalid>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS bash-completion)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_package.cmake)
set(CPACK_TQX_DEBIAN_DIR ${PROJECT_SOURCE_DIR}/packaging/debian)
set(CPACK_TQX_MODULE_DIR ${CMAKE_INSTALL_LIBDIR}/tqxsplit)
include(CPack)
