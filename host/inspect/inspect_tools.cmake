# tqxsplit's --plan, --report, --preview and --verify: the table of a split,
# its JSON report and SVG preview, and the check that each piece stands on
# its own. They watch the pieces through the host's file services: whatever
# links them links the shared host services (tqx_host_common) too.
find_package(nlohmann_json 3 REQUIRED)
target_sources(tqx_inspect PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/toolpath_records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_escape.cpp
  ${CMAKE_CURRENT_LIST_DIR}/piece_table.cpp
  ${CMAKE_CURRENT_LIST_DIR}/piece_set.cpp
  ${CMAKE_CURRENT_LIST_DIR}/split_recorder.cpp
  ${CMAKE_CURRENT_LIST_DIR}/report_json.cpp
  ${CMAKE_CURRENT_LIST_DIR}/preview_svg.cpp
  ${CMAKE_CURRENT_LIST_DIR}/verify_pieces.cpp
  ${CMAKE_CURRENT_LIST_DIR}/inspection.cpp)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/report_json.cpp PROPERTIES
  COMPILE_DEFINITIONS TQX_VERSION="${PROJECT_VERSION}")
target_link_libraries(tqx_inspect PUBLIC nlohmann_json::nlohmann_json)
