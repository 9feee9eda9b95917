# zlt_add_game(TARGET SOURCE OUTPUT [ENCODING utf16|cp1251] [OLD_FORMAT])
#
# Builds the game file OUTPUT from the game source SOURCE at build time, with the zlt tool
# of this build, and adds the target TARGET that stands for it. Relative paths: SOURCE
# from the current source folder, OUTPUT in the current binary folder.
function(zlt_add_game target source output)
  cmake_parse_arguments(PARSE_ARGV 3 ZLT_GAME "OLD_FORMAT" "ENCODING" "")
  if(ZLT_GAME_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "zlt_add_game: unexpected arguments ${ZLT_GAME_UNPARSED_ARGUMENTS}")
  endif()
  get_filename_component(source_path "${source}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(output_path "${output}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  set(options)
  if(ZLT_GAME_ENCODING)
    list(APPEND options --encoding ${ZLT_GAME_ENCODING})
  endif()
  if(ZLT_GAME_OLD_FORMAT)
    list(APPEND options --old-format)
  endif()
  get_filename_component(output_dir "${output_path}" DIRECTORY)
  add_custom_command(
    OUTPUT "${output_path}"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${output_dir}"
    COMMAND zlt build "${source_path}" -o "${output_path}" ${options}
    DEPENDS "${source_path}" zlt
    COMMENT "Building game ${output}"
    VERBATIM)
  add_custom_target(${target} DEPENDS "${output_path}")
endfunction()
