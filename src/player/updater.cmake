# The update checker (velnor_updater): libsoup 3 for the fetch, GLib's markup parser for the
# feed, GTK 3 for the notice.
set(VELNOR_APPCAST_URL "" CACHE STRING
  "Address (http or https) of the update feed the player checks at start-up; empty: no checks")
# The address becomes a C string in the program: characters that no address holds are refused.
if(VELNOR_APPCAST_URL MATCHES "[\"\\\\ \t\r\n]")
  message(FATAL_ERROR "VELNOR_APPCAST_URL holds a quote, a backslash or a space: \"${VELNOR_APPCAST_URL}\"")
endif()
if(VELNOR_APPCAST_URL AND NOT VELNOR_APPCAST_URL MATCHES "^[Hh][Tt][Tt][Pp][Ss]?://")
  message(WARNING "VELNOR_APPCAST_URL is not an http or https address; the player will not check for updates")
endif()

pkg_check_modules(VELNOR_SOUP REQUIRED IMPORTED_TARGET libsoup-3.0)
pkg_check_modules(VELNOR_UPDATER_GTK REQUIRED IMPORTED_TARGET gtk+-3.0)

add_library(velnor_updater STATIC
  ${CMAKE_CURRENT_LIST_DIR}/updater.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_feed.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_fetch.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_notice.cpp)
target_include_directories(velnor_updater PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(velnor_updater PUBLIC PkgConfig::VELNOR_SOUP PkgConfig::VELNOR_UPDATER_GTK)
configure_file(${CMAKE_CURRENT_LIST_DIR}/updater_address.h.in ${CMAKE_CURRENT_BINARY_DIR}/updater_address.h @ONLY)
target_include_directories(velnor_updater PRIVATE ${CMAKE_CURRENT_BINARY_DIR})
