# The desktop player's window: application, window and web view on GTK 3 and WebKitGTK 4.1,
# the interceptor, the asset source and the page object (velnor_window); the velnor program;
# the install rules of the program, its asset pack, its desktop entry and the game file type.
include(GNUInstallDirs)
pkg_check_modules(WEBKIT2GTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
pkg_check_modules(WINDOW_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(WINDOW_GIO REQUIRED IMPORTED_TARGET gio-2.0)
find_package(nlohmann_json 3 REQUIRED)

# Where the program and the asset pack are built: side by side, as the program looks for it.
set(VELNOR_RUNTIME_DIR ${PROJECT_BINARY_DIR}/bin)
set(VELNOR_INSTALL_DATA_DIR ${CMAKE_INSTALL_FULL_DATADIR}/velnor)

add_library(velnor_window STATIC
  ${CMAKE_CURRENT_LIST_DIR}/application_gtk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_gtk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/listener.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pagecrash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/interceptor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/assetpack.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pageobject.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pagecalls.cpp)
target_include_directories(velnor_window PUBLIC ${CMAKE_CURRENT_LIST_DIR} ${PROJECT_SOURCE_DIR}/src/bridge)
target_link_libraries(velnor_window PUBLIC PkgConfig::WEBKIT2GTK PkgConfig::WINDOW_GTK3 PkgConfig::WINDOW_GIO
  nlohmann_json::nlohmann_json velnor_shell)
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/assetpack.cpp PROPERTIES
  COMPILE_DEFINITIONS "VELNOR_DATA_DIR=\"${VELNOR_INSTALL_DATA_DIR}\"")

install(FILES ${CMAKE_CURRENT_LIST_DIR}/data/velnor.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/data/velnor-zlt.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages)
# The desktop's caches learn the new file type and its program (skipped for staged installs).
install(CODE "
  if(\"\$ENV{DESTDIR}\" STREQUAL \"\")
    find_program(VELNOR_UPDATE_MIME update-mime-database)
    find_program(VELNOR_UPDATE_DESKTOP update-desktop-database)
    if(VELNOR_UPDATE_MIME)
      execute_process(COMMAND \${VELNOR_UPDATE_MIME} \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/mime\"
                      OUTPUT_QUIET ERROR_QUIET)
    endif()
    if(VELNOR_UPDATE_DESKTOP)
      execute_process(COMMAND \${VELNOR_UPDATE_DESKTOP} \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\"
                      OUTPUT_QUIET ERROR_QUIET)
    endif()
  endif()
")

# The program, built next to its asset pack (webui/pack.cmake).
add_executable(velnor ${CMAKE_CURRENT_LIST_DIR}/main.cpp ${CMAKE_CURRENT_LIST_DIR}/posix_regex.cpp)
target_link_libraries(velnor PRIVATE velnor_window velnor_bridge velnor_updater ${CMAKE_DL_LIBS})
# The program's own regcomp and regexec must be seen by the libraries it loads (and nothing
# else of it).
target_link_options(velnor PRIVATE -Wl,--dynamic-list=${CMAKE_CURRENT_LIST_DIR}/velnor.dynamic)
set_property(TARGET velnor APPEND PROPERTY LINK_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/velnor.dynamic)
set_target_properties(velnor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VELNOR_RUNTIME_DIR})
add_dependencies(velnor velnor_assets)
install(TARGETS velnor RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
