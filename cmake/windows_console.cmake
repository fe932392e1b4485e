# The header-only libraries of the 64-bit Windows console programs, CLI11
# and nlohmann/json, from the build machine's Debian packages. Their own
# CMake packages would put all of /usr/include on the cross compiler's
# include path, in front of the Windows C library's headers; instead each
# library's folder alone is linked into the build tree and put there.
set(tqx_header_libraries_dir ${CMAKE_BINARY_DIR}/header-libraries)
file(MAKE_DIRECTORY ${tqx_header_libraries_dir})
foreach(library CLI11 nlohmann_json)
  if(library STREQUAL "CLI11")
    set(header CLI/CLI.hpp)
  else()
    set(header nlohmann/json.hpp)
  endif()
  find_path(tqx_${library}_include ${header} PATHS /usr/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT tqx_${library}_include)
    message(FATAL_ERROR "${header} not found in /usr/include: install the Debian package of ${library}")
  endif()
  get_filename_component(folder ${header} DIRECTORY)
  file(CREATE_LINK ${tqx_${library}_include}/${folder} ${tqx_header_libraries_dir}/${folder} SYMBOLIC)
  add_library(${library}::${library} INTERFACE IMPORTED GLOBAL)
  target_include_directories(${library}::${library} SYSTEM INTERFACE ${tqx_header_libraries_dir})
endforeach()

# The programs come out the same from any build folder at any time, as the
# module does: no link time in their headers, no symbol table.
string(APPEND CMAKE_EXE_LINKER_FLAGS " -s -Wl,--no-insert-timestamp")
