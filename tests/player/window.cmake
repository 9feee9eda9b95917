# Tests of the desktop player's window: the pieces without a display (gtest), and the real
# velnor on a virtual display of its own per test (Xvfb, openbox, xdotool).
pkg_check_modules(WINDOW_TEST_JSC REQUIRED IMPORTED_TARGET javascriptcoregtk-4.1)

file(GLOB WINDOW_UNIT_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/window/*_test.cpp)
add_executable(window_unit_tests ${WINDOW_UNIT_SOURCES})
target_include_directories(window_unit_tests PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(window_unit_tests PRIVATE velnor_pagehost velnor_desktop
  PkgConfig::WINDOW_TEST_JSC GTest::gtest GTest::gtest_main)
# JavaScriptCore releases its own shared objects through the test's copies of the standard
# templates, and its classes carry no type information for the sanitizer's vptr check.
if(VELNOR_SANITIZE)
  target_compile_options(window_unit_tests PRIVATE -fno-sanitize=vptr)
endif()
target_compile_definitions(window_unit_tests PRIVATE
  WINDOW_TEST_DIR="${CMAKE_CURRENT_SOURCE_DIR}/window"
  WINDOW_TEST_PACK="${CMAKE_CURRENT_BINARY_DIR}/window/test.pak")
# A pack of the fixture folder, built as the real one is.
add_custom_command(
  OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/window/test.pak
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/window
  COMMAND glib-compile-resources --sourcedir=${CMAKE_CURRENT_SOURCE_DIR}/window/pack
          --target=${CMAKE_CURRENT_BINARY_DIR}/window/test.pak
          ${CMAKE_CURRENT_SOURCE_DIR}/window/pack/test.gresource.xml
  DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/window/pack/test.gresource.xml
          ${CMAKE_CURRENT_SOURCE_DIR}/window/pack/standalone_content/page.html
          ${CMAKE_CURRENT_SOURCE_DIR}/window/pack/standalone_content/inlined.html
          ${CMAKE_CURRENT_SOURCE_DIR}/window/pack/standalone_content/inlined.js
  VERBATIM)
add_custom_target(window_test_pack DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/window/test.pak)
add_dependencies(window_unit_tests window_test_pack)
gtest_discover_tests(window_unit_tests DISCOVERY_TIMEOUT 60)

# The test games, built into window/games/NAME/NAME.zlt.
set(window_ui_games)
foreach(game session keys fallback sounds busy hold loud hostile hostile_pack comfort lang closing reading)
  zlt_add_game(window_game_${game} window/games/${game}/${game}.zsrc window/games/${game}/${game}.zlt)
  list(APPEND window_ui_games window_game_${game})
endforeach()
# A file the fallback game includes, from a folder of its own in the game folder.
zlt_add_game(window_game_fallback_extra window/games/fallback/data/extra.zsrc window/games/fallback/data/extra.zlt)
list(APPEND window_ui_games window_game_fallback_extra)
add_custom_target(window_ui_games ALL DEPENDS ${window_ui_games})

# One test per group of a window test script: PREFIX_GROUP runs SCRIPT VELNOR ARG GROUP.
function(velnor_window_tests script prefix arg timeout)
  foreach(group ${ARGN})
    add_test(NAME ${prefix}_${group}
      COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/window/${script} $<TARGET_FILE:velnor> ${arg} ${group})
    set_tests_properties(${prefix}_${group} PROPERTIES TIMEOUT ${timeout})
  endforeach()
endfunction()

set(built_games ${CMAKE_CURRENT_BINARY_DIR}/window/games)
velnor_window_tests(window_test.py window_ui ${built_games} 120
  session keys fixed start_fullscreen fallback close_in_dialog startup_error installed
  hostile_page window_sizes deep_config hostile_sound close_everything)
# The interface's language in both halves: Russian under C.UTF-8 and ru_RU.UTF-8, English
# under en_US.UTF-8.
velnor_window_tests(i18n_test.py window_ui_i18n ${built_games} 120 c_utf8 ru_ru en_us)
# The busy state and the page's recovery after a crash of its web process.
velnor_window_tests(busy_test.py window_ui_busy ${built_games} 180 interrupt crash)
# The reading loop: new text in view, dialogs that keep stray keys, one action per press, focus.
velnor_window_tests(reading_test.py window_ui_reading ${built_games} 120 scroll dialog_keys double_click focus fullscreen screenshots)
# Games that try to misuse the page: each is built by the test itself with the game compiler.
velnor_window_tests(hostile_page_test.py window_hostile $<TARGET_FILE:zlt> 180 browser pictures nul printer)
# Many sessions side by side: a box of the library thread at each moment, and 10 closes
# while busy for each kind of busy game.
velnor_window_tests(window_test.py window_ui ${built_games} 240 library_boxes close_while_busy)
# Slot details, the continue point and undo on the player's own page, games built by the test.
velnor_window_tests(saves_test.py window_ui_saves $<TARGET_FILE:zlt> 120 details continue undo)
# Names a hostile game gives its files: saves, opened states, pictures, page loads, pipes.
velnor_window_tests(hostile_paths_test.py window_ui_hostile ${built_games} 120 own_page pack_page pipe_game)

# The demo on a fresh machine (no Documents, no audio device, no session bus, an ordinary
# user when run as root): played, saved and closed with Alt+F4, then 50 starts, 5 at once,
# that must all reach the first text.
add_test(NAME window_ui_bare_machine
  COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/window/bare_machine_test.py
          $<TARGET_FILE:velnor> ${CMAKE_BINARY_DIR}/examples/demo.zlt 50 5)
set_tests_properties(window_ui_bare_machine PROPERTIES TIMEOUT 180)

# Comfort of play: text size keys and wheel, the preferences dialog and settings.ini (also a
# broken one), and the transcript with its save dialog.
velnor_window_tests(comfort_test.py window_ui_comfort ${built_games} 180 zoom prefs system broken transcript)
# A game file rebuilt while it plays: the bar, restarting and keeping the place; author's mode
# (VELNOR_DEV) on and off, and the error report's details on the clipboard. The games are
# built by the test itself with the game compiler.
velnor_window_tests(reload_test.py window_ui_reload $<TARGET_FILE:zlt> 120 restart keep_place author copy_details)
# The home for games: the switch to another game through the library and the open dialog,
# the recent list across starts, drops on the window (a small GTK drag source offers them),
# and hostile paths from a game's own page.
pkg_check_modules(WINDOW_TEST_GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
add_executable(velnor_drop_source window/drop_source.cpp)
target_link_libraries(velnor_drop_source PRIVATE PkgConfig::WINDOW_TEST_GTK3)
foreach(group switch drop hostile)
  add_test(NAME window_ui_home_${group}
    COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/window/home_test.py $<TARGET_FILE:velnor> $<TARGET_FILE:zlt>
            $<TARGET_FILE:velnor_drop_source> ${group})
  set_tests_properties(window_ui_home_${group} PROPERTIES TIMEOUT 180)
endforeach()
