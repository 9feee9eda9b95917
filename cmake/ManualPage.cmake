# velnor_manual_page(SOURCE): the roff page SOURCE (NAME.SECTION) with @PROJECT_VERSION@
# filled in, gzipped into build/share/man/manSECTION/ and installed from there.
include(GNUInstallDirs)
add_custom_target(velnor_manual_pages ALL)

function(velnor_manual_page source)
  get_filename_component(page ${source} NAME)
  string(REGEX REPLACE ".*\\." "" section ${page})
  set(folder ${PROJECT_BINARY_DIR}/share/man/man${section})
  configure_file(${source} ${PROJECT_BINARY_DIR}/man/${page} @ONLY)
  # -n keeps the name and time of the file out of the archive, so builds are reproducible.
  add_custom_command(OUTPUT ${folder}/${page}.gz
    COMMAND ${CMAKE_COMMAND} -E make_directory ${folder}
    COMMAND sh -c "gzip -9n -c \"$1\" > \"$2\"" sh ${PROJECT_BINARY_DIR}/man/${page} ${folder}/${page}.gz
    DEPENDS ${PROJECT_BINARY_DIR}/man/${page} VERBATIM)
  add_custom_target(velnor_man_${page} DEPENDS ${folder}/${page}.gz)
  add_dependencies(velnor_manual_pages velnor_man_${page})
  install(FILES ${folder}/${page}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
endfunction()
