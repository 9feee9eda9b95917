# Tests of the engine callbacks, grouped content, error report, save slots, skin and page
# text. They run the real engine on small games built from source text.
add_library(bridge_content_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/content_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skin_engine.cpp)
target_include_directories(bridge_content_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}
  ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/engine ${PROJECT_SOURCE_DIR}/tests/support)
target_link_libraries(bridge_content_test_support PUBLIC velnor_bridge zltgamesource zltengine GTest::gtest)

# The skin and the page text on the engine alone.
add_executable(bridge_content_tests
  ${CMAKE_CURRENT_LIST_DIR}/test_skin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_pagetext.cpp)
target_link_libraries(bridge_content_tests PRIVATE bridge_content_test_support GTest::gtest_main)
gtest_discover_tests(bridge_content_tests DISCOVERY_TIMEOUT 60)

# The whole bridge on small games: library thread, dispatcher and a recorded page, with
# the sound module wired as the program wires it.
add_executable(bridge_content_scenarios
  ${CMAKE_CURRENT_LIST_DIR}/scenario.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_content_scenarios.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_callback_scenarios.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_slot_scenarios.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_kept_scenarios.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_hostile_path_scenarios.cpp)
target_link_libraries(bridge_content_scenarios PRIVATE bridge_content_test_support bridge_test_support
  velnor_sound GTest::gtest_main)
gtest_discover_tests(bridge_content_scenarios DISCOVERY_TIMEOUT 60)
