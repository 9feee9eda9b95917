# The player's shell: host utilities and message boxes, the resolver, the configuration
# table with config.xml, the start-up. The velnor program is defined in window.cmake.
pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
pkg_check_modules(GLIB2 REQUIRED IMPORTED_TARGET glib-2.0)
pkg_check_modules(TINYXML REQUIRED IMPORTED_TARGET tinyxml)

set(VELNOR_SHELL_SOURCES
  ${CMAKE_CURRENT_SOURCE_DIR}/utils.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/messagebox.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/paths.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/config.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/picturesize.cpp)
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/startup.cpp)
  list(APPEND VELNOR_SHELL_SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/startup.cpp)
endif()
add_library(velnor_shell STATIC ${VELNOR_SHELL_SOURCES})
target_include_directories(velnor_shell PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(velnor_shell PUBLIC PkgConfig::GTK3 PkgConfig::GLIB2 PkgConfig::TINYXML zltengine)
