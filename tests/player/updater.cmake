# Tests of the update checker: the feed format, and checks against a feed server on 127.0.0.1.
add_executable(updater_tests
  ${CMAKE_CURRENT_LIST_DIR}/updater_feed_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_check_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_feed_server.cpp)
target_link_libraries(updater_tests PRIVATE velnor_updater GTest::gtest GTest::gtest_main)
gtest_discover_tests(updater_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)
