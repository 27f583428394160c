# The client executable. Included by this folder's CMakeLists.txt once main.cpp exists.
find_package(CURL REQUIRED)
add_executable(kestrune "${CMAKE_CURRENT_SOURCE_DIR}/main.cpp")
target_link_libraries(kestrune PRIVATE kestrune_options kestrune_app kestrune_file kestrune_resource
  kestrune_platform_window_sdl kestrune_platform_crash kestrune_patching_window CURL::libcurl)
# The run folder the README's run command starts the client from.
set_target_properties(kestrune PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}")

# The sample content pack, written by the pack tool into the run folder from a copy of content/ in
# which the table sources of content/tables/ are replaced by the tables the table compiler makes.
set(sample_content_pack "${CMAKE_BINARY_DIR}/run/Content.vrak")
set(sample_content_stage "${CMAKE_BINARY_DIR}/sample-content")
file(GLOB_RECURSE sample_content_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/content/*")
file(GLOB sample_table_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/content/tables/*.tsv")
# The five UI fonts are Debian's free DejaVu fonts (fonts-dejavu-core and fonts-dejavu-extra), packed
# under the names the client loads. DejaVu has no small capitals: the condensed face stands in.
set(sample_font_folder "/usr/share/fonts/truetype/dejavu")
set(sample_fonts
  "DejaVuSans.ttf=UiFont-Regular.ttf" "DejaVuSans-Bold.ttf=UiFont-Bold.ttf" "DejaVuSans-Oblique.ttf=UiFont-Italic.ttf"
  "DejaVuSansCondensed.ttf=UiFont-SmallCaps.ttf" "DejaVuSerif-Bold.ttf=TitleFont-SemiBold.ttf")
set(sample_font_commands COMMAND "${CMAKE_COMMAND}" -E make_directory "${sample_content_stage}/Art/2DArt/Fonts")
set(sample_font_files)
foreach(pair IN LISTS sample_fonts)
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 from)
  list(GET pair 1 to)
  list(APPEND sample_font_commands COMMAND "${CMAKE_COMMAND}" -E copy "${sample_font_folder}/${from}" "${sample_content_stage}/Art/2DArt/Fonts/${to}")
  list(APPEND sample_font_files "${sample_font_folder}/${from}")
endforeach()
add_custom_command(OUTPUT "${sample_content_pack}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${sample_content_stage}"
  COMMAND "${CMAKE_COMMAND}" -E copy_directory "${CMAKE_SOURCE_DIR}/content" "${sample_content_stage}"
  COMMAND "${CMAKE_COMMAND}" -E rm -rf "${sample_content_stage}/tables"
  ${sample_font_commands}
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${sample_content_stage}/Data"
  COMMAND kestrune_tables "${sample_content_stage}/Data" ${sample_table_sources}
  COMMAND "${CMAKE_COMMAND}" -E make_directory "${CMAKE_BINARY_DIR}/run"
  COMMAND "${CMAKE_COMMAND}" -E rm -f "${sample_content_pack}"
  COMMAND kestrune_pack create "${sample_content_stage}" "${sample_content_pack}"
  DEPENDS kestrune_pack kestrune_tables ${sample_content_sources} ${sample_font_files}
  COMMENT "Writing the sample Content.vrak"
  VERBATIM)
add_custom_target(sample_content DEPENDS "${sample_content_pack}")
