# Tests of the sync table, the library thread, the game timer, page values and the method
# handlers. Support for every bridge test: a recording page and the UI thread's loop.
add_library(bridge_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/support/recording_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/ui_loop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/support/libthread_fixture.cpp)
target_include_directories(bridge_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}/support)
target_link_libraries(bridge_test_support PUBLIC velnor_bridge GTest::gtest)
target_compile_definitions(bridge_test_support PRIVATE BRIDGE_GAMES_DIR="${CMAKE_CURRENT_BINARY_DIR}/games")

# Small games the library-thread tests play.
set(bridge_core_games)
foreach(game clicks busy silent reloaded)
  zlt_add_game(bridge_core_game_${game} ${CMAKE_CURRENT_LIST_DIR}/games/${game}.zsrc games/${game}.zlt)
  list(APPEND bridge_core_games bridge_core_game_${game})
endforeach()

add_executable(bridge_core_tests
  ${CMAKE_CURRENT_LIST_DIR}/pagevalue_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/protocol_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/synctable_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/methods_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/libthread_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/busy_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/comfort_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/reload_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/home_test.cpp)
target_link_libraries(bridge_core_tests PRIVATE bridge_test_support GTest::gtest GTest::gtest_main)
target_compile_definitions(bridge_core_tests PRIVATE BRIDGE_GAMES_DIR="${CMAKE_CURRENT_BINARY_DIR}/games")
add_dependencies(bridge_core_tests ${bridge_core_games})
# Every test runs in a process of its own: the engine and the bridge are process-wide.
gtest_discover_tests(bridge_core_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)

# The library thread with the sound module wired as the program wires it.
add_executable(bridge_no_sound_tests ${CMAKE_CURRENT_LIST_DIR}/libthread_nosound_test.cpp)
target_link_libraries(bridge_no_sound_tests PRIVATE bridge_test_support velnor_sound GTest::gtest GTest::gtest_main)
target_compile_definitions(bridge_no_sound_tests PRIVATE BRIDGE_GAMES_DIR="${CMAKE_CURRENT_BINARY_DIR}/games")
add_dependencies(bridge_no_sound_tests ${bridge_core_games})
gtest_discover_tests(bridge_no_sound_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)

add_executable(bridge_stuck_sound_tests ${CMAKE_CURRENT_LIST_DIR}/libthread_stuck_sound_test.cpp)
target_link_libraries(bridge_stuck_sound_tests PRIVATE bridge_test_support velnor_sound GTest::gtest GTest::gtest_main)
# The silent session bus of the player tests.
target_include_directories(bridge_stuck_sound_tests PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../player)
target_compile_definitions(bridge_stuck_sound_tests PRIVATE BRIDGE_GAMES_DIR="${CMAKE_CURRENT_BINARY_DIR}/games")
add_dependencies(bridge_stuck_sound_tests ${bridge_core_games})
gtest_discover_tests(bridge_stuck_sound_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 60)
