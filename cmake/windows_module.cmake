# The Windows parts of the module tqxsection.dll: its resources, compiled
# from the same sources as everywhere else; its exports by name from its
# .def file; the host services imported through import libraries made from
# our own .def files: for the 32-bit module from the CAM host's executable
# and core library, for the 64-bit one from tqxsplit.exe, which serves them
# all itself.
enable_language(RC)

# dlltool names the library's symbols and members after the output path it
# is given, so it runs in the imports folder and is given the file name
# alone: the library then carries nothing of the build folder's path.
set(tqx_imports_dir ${CMAKE_BINARY_DIR}/imports)
file(MAKE_DIRECTORY ${tqx_imports_dir})
set(tqx_import_libraries)
if(TQX_WINDOWS_CONSOLE)
  set(tqx_module_hosts tqxsplit)
else()
  set(tqx_module_hosts Brindolux BrindoluxCore)
endif()
foreach(host ${tqx_module_hosts})
  set(library ${tqx_imports_dir}/lib${host}.a)
  add_custom_command(OUTPUT ${library}
    COMMAND ${CMAKE_DLLTOOL} -d ${CMAKE_SOURCE_DIR}/shell/windows/${host}.def -l lib${host}.a
    DEPENDS ${CMAKE_SOURCE_DIR}/shell/windows/${host}.def
    WORKING_DIRECTORY ${tqx_imports_dir}
    COMMENT "Import library for ${host}")
  list(APPEND tqx_import_libraries ${library})
endforeach()
add_custom_target(tqx_host_imports DEPENDS ${tqx_import_libraries})

target_sources(tqxsection PRIVATE
  ${CMAKE_SOURCE_DIR}/resources/tqxsection.rc
  ${CMAKE_SOURCE_DIR}/shell/windows/tqxsection.def)
add_dependencies(tqxsection tqx_host_imports)
target_link_libraries(tqxsection PRIVATE ${tqx_import_libraries})
set_target_properties(tqxsection PROPERTIES PREFIX "" IMPORT_PREFIX "")
# The same sources give the same DLL, byte for byte, in any folder and at
# any time: no link time in the PE header nor in the export table (the
# header's checksum then follows the content alone), and no symbol table,
# where the objects' source paths would be. Section names longer than eight
# characters (.eh_frame) are kept as they are.
target_link_options(tqxsection PRIVATE -Wl,--no-insert-timestamp -s -Wl,--enable-long-section-names)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/resources/tqxsection.rc APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_SOURCE_DIR}/resources/string_table.inc
  ${CMAKE_SOURCE_DIR}/resources/section_16.bmp
  ${CMAKE_SOURCE_DIR}/resources/section_24.bmp)
