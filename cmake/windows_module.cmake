# The Windows parts of the module tqxsection.dll: its resources, compiled
# from the same sources as everywhere else; its exports by name from its
# .def file; the host services imported from the host's executable and core
# library through import libraries made from our own .def files.
enable_language(RC)

set(tqx_imports_dir ${CMAKE_BINARY_DIR}/imports)
set(tqx_import_libraries)
foreach(host Brindolux BrindoluxCore)
  set(library ${tqx_imports_dir}/lib${host}.a)
  add_custom_command(OUTPUT ${library}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${tqx_imports_dir}
    COMMAND ${CMAKE_DLLTOOL} -d ${CMAKE_SOURCE_DIR}/shell/windows/${host}.def -l ${library}
    DEPENDS ${CMAKE_SOURCE_DIR}/shell/windows/${host}.def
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
set_property(SOURCE ${CMAKE_SOURCE_DIR}/resources/tqxsection.rc APPEND PROPERTY OBJECT_DEPENDS
  ${CMAKE_SOURCE_DIR}/resources/string_table.inc
  ${CMAKE_SOURCE_DIR}/resources/section_16.bmp
  ${CMAKE_SOURCE_DIR}/resources/section_24.bmp)
