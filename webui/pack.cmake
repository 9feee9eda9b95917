# The asset pack assets.pak: every file under webui/ except the build's own files, as a
# GResource bundle whose paths start with /webui/. It is built next to the velnor program.
find_program(GLIB_COMPILE_RESOURCES glib-compile-resources REQUIRED)
file(GLOB_RECURSE webui_files CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
  ${CMAKE_CURRENT_SOURCE_DIR}/*)
list(FILTER webui_files EXCLUDE REGEX "(^|/)CMakeLists\\.txt$|\\.cmake$")
list(SORT webui_files)

set(pack_xml "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gresources>\n  <gresource prefix=\"/webui\">\n")
set(webui_dependencies)
foreach(file ${webui_files})
  set(name "${file}")
  string(REPLACE "&" "&amp;" name "${name}")
  string(REPLACE "<" "&lt;" name "${name}")
  string(REPLACE ">" "&gt;" name "${name}")
  string(APPEND pack_xml "    <file>${name}</file>\n")
  list(APPEND webui_dependencies ${CMAKE_CURRENT_SOURCE_DIR}/${file})
endforeach()
string(APPEND pack_xml "  </gresource>\n</gresources>\n")
set(pack_list ${CMAKE_CURRENT_BINARY_DIR}/assets.gresource.xml)
file(CONFIGURE OUTPUT ${pack_list} CONTENT "${pack_xml}" @ONLY)

set(VELNOR_PACK_FILE ${PROJECT_BINARY_DIR}/bin/assets.pak)
add_custom_command(
  OUTPUT ${VELNOR_PACK_FILE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/bin
  COMMAND ${GLIB_COMPILE_RESOURCES} --sourcedir=${CMAKE_CURRENT_SOURCE_DIR}
          --target=${VELNOR_PACK_FILE} ${pack_list}
  DEPENDS ${pack_list} ${webui_dependencies}
  COMMENT "Packing webui/ into assets.pak"
  VERBATIM)
add_custom_target(velnor_assets ALL DEPENDS ${VELNOR_PACK_FILE})
include(GNUInstallDirs)
install(FILES ${VELNOR_PACK_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/velnor)
