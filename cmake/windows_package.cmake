# The Windows packages of the 64-bit console programs (tools/package-windows.sh
# makes both): what `cmake --install` puts in the one folder the programs
# run from, the zip of it (`cpack -G ZIP`), tqxsplit-VERSION-win64.zip.
#   tqxsplit.exe, tqxcheck.exe, tqxsection.dll: side by side, as the
#     programs find their module beside themselves
#   README.html, docs/*.html: the README and the documents it links to,
#     made from their Markdown (packaging/windows/markdown_to_html.py), with
#     the report's schema and the images beside them
#   LICENSE.txt, THIRD-PARTY.txt: the licence, and those of the runtimes
#     linked into the programs
#   examples/bracket.TQX: the bundled example
# The installer (packaging/windows/tqxsplit.nsi) installs the same files.
# Only with -DTQX_WINDOWS_PACKAGE=ON: the HTML needs python3-markdown.
option(TQX_WINDOWS_PACKAGE "Make the Windows packages' documents and install rules (needs python3-markdown)" OFF)
if(NOT TQX_WINDOWS_PACKAGE)
  return()
endif()

# Debian's python3-markdown is a module of the system's Python.
find_program(TQX_PACKAGE_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
find_program(TQX_PACKAGE_PYTHON python3)
execute_process(COMMAND ${TQX_PACKAGE_PYTHON} -c "import markdown"
  RESULT_VARIABLE tqx_markdown_missing OUTPUT_QUIET ERROR_QUIET)
if(tqx_markdown_missing)
  message(FATAL_ERROR "${TQX_PACKAGE_PYTHON} has no markdown module, which makes the Windows "
    "packages' HTML documents: install the Debian package python3-markdown "
    "(tools/setup.sh tools/test.d/36-windows-package.packages does)")
endif()

set(tqx_documents README.md docs/manual.md docs/development.md docs/performance.md)
# The files beside the documents that their links may lead to; a link to
# any other file of the checkout becomes plain text.
set(tqx_document_files docs/report.schema.json docs/bracket-preview.png)
set(tqx_html_dir ${CMAKE_BINARY_DIR}/html)
set(tqx_html)
set(tqx_markdown)
foreach(document IN LISTS tqx_documents)
  string(REGEX REPLACE "\\.md$" ".html" page ${document})
  list(APPEND tqx_html ${tqx_html_dir}/${page})
  list(APPEND tqx_markdown ${PROJECT_SOURCE_DIR}/${document})
endforeach()
set(tqx_converter ${PROJECT_SOURCE_DIR}/packaging/windows/markdown_to_html.py)
add_custom_command(OUTPUT ${tqx_html}
  COMMAND ${TQX_PACKAGE_PYTHON} ${tqx_converter} ${PROJECT_SOURCE_DIR} ${tqx_html_dir}
    --shipped ${tqx_document_files} -- ${tqx_documents}
  DEPENDS ${tqx_converter} ${tqx_markdown}
  COMMENT "Making the HTML documents of the Windows packages")
add_custom_target(tqx_windows_documents ALL DEPENDS ${tqx_html})

set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
install(TARGETS tqxsplit tqxcheck tqxsection RUNTIME DESTINATION .)
install(FILES ${tqx_html_dir}/README.html DESTINATION .)
install(DIRECTORY ${tqx_html_dir}/docs/ DESTINATION docs)
list(TRANSFORM tqx_document_files PREPEND ${PROJECT_SOURCE_DIR}/ OUTPUT_VARIABLE tqx_document_paths)
install(FILES ${tqx_document_paths} DESTINATION docs)
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION . RENAME LICENSE.txt)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/THIRD-PARTY.txt DESTINATION .)
install(FILES ${PROJECT_SOURCE_DIR}/examples/bracket.TQX DESTINATION examples)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME tqxsplit)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_FILE_NAME tqxsplit-${PROJECT_VERSION}-win64)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
# Every file of the zip carries SOURCE_DATE_EPOCH as its time
# (cmake/windows_package_times.cmake), so that it is the same from any build.
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/windows_package_times.cmake)
# and its entries are in the order of their names (cmake/windows_package_order.cmake).
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/windows_package_order.cmake)
set(CPACK_TQX_PYTHON ${TQX_PACKAGE_PYTHON})
set(CPACK_TQX_SORT_ZIP ${PROJECT_SOURCE_DIR}/packaging/windows/sort_zip.py)
include(CPack)
