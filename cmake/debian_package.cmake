# Run by `cpack -G DEB` (CPACK_PRE_BUILD_SCRIPTS) once it has installed the
# files into its staging folder, before it makes the package: gives the
# installation the shape of a Debian package and finds its dependencies.
#   - the man pages compressed (gzip -9n: no name, no time in the header);
#   - /usr/share/doc/tqxsplit/copyright (machine-readable) and changelog.gz;
#   - Depends from dpkg-shlibdeps on the programs and the module.
# CPack's own dependency search (CPACK_DEBIAN_PACKAGE_SHLIBDEPS) is off: it
# also writes postinst and postrm scripts that run ldconfig for any library
# under /usr/lib, and the module there is in no library path.
set(tqx_root ${CPACK_TEMPORARY_DIRECTORY})
set(tqx_prefix ${tqx_root}${CPACK_PACKAGING_INSTALL_PREFIX})
set(tqx_doc ${tqx_prefix}/share/doc/${CPACK_PACKAGE_NAME})

# Writes SOURCE compressed to OUTPUT, readable by all.
function(tqx_gzip source output)
  execute_process(COMMAND gzip -9 -n -c INPUT_FILE ${source} OUTPUT_FILE ${output}
    RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip failed on ${source}: ${status}")
  endif()
  file(CHMOD ${output} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

file(GLOB tqx_man_pages ${tqx_prefix}/share/man/man1/*.1)
foreach(page IN LISTS tqx_man_pages)
  tqx_gzip(${page} ${page}.gz)
  file(REMOVE ${page})
endforeach()

tqx_gzip(${CPACK_TQX_DEBIAN_DIR}/changelog ${tqx_doc}/changelog.gz)
file(COPY_FILE ${CPACK_TQX_DEBIAN_DIR}/copyright ${tqx_doc}/copyright)
file(CHMOD ${tqx_doc}/copyright PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# dpkg-shlibdeps wants a debian/control where it runs; it is made beside the
# staging folder, so that it is not packaged.
set(tqx_shlibdeps_dir ${tqx_root}-shlibdeps)
file(MAKE_DIRECTORY ${tqx_shlibdeps_dir}/debian)
file(WRITE ${tqx_shlibdeps_dir}/debian/control "")
set(tqx_elf_files)
foreach(file IN ITEMS bin/tqxsplit bin/tqxcheck ${CPACK_TQX_MODULE_DIR}/libtqxsection.so)
  list(APPEND tqx_elf_files ${tqx_prefix}/${file})
endforeach()
execute_process(COMMAND dpkg-shlibdeps -O ${tqx_elf_files}
  WORKING_DIRECTORY ${tqx_shlibdeps_dir}
  OUTPUT_VARIABLE tqx_shlibdeps OUTPUT_STRIP_TRAILING_WHITESPACE
  ERROR_VARIABLE tqx_shlibdeps_errors RESULT_VARIABLE status)
file(REMOVE_RECURSE ${tqx_shlibdeps_dir})
if(NOT status EQUAL 0 OR NOT tqx_shlibdeps MATCHES "^shlibs:Depends=(.+)$")
  message(FATAL_ERROR "dpkg-shlibdeps failed (${status}): ${tqx_shlibdeps_errors}")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
