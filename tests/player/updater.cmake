# Tests of the update checker: the feed format, and checks against a feed server on 127.0.0.1.
add_executable(updater_tests
  ${CMAKE_CURRENT_LIST_DIR}/updater_feed_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_check_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_feed_server.cpp)
target_link_libraries(updater_tests PRIVATE velnor_desktop GTest::gtest GTest::gtest_main)
gtest_discover_tests(updater_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 120)

# The notice dialog needs a display: its tests run under a virtual one.
find_program(XVFB_RUN xvfb-run REQUIRED)
add_executable(updater_notice_tests
  ${CMAKE_CURRENT_LIST_DIR}/updater_notice_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/updater_feed_server.cpp
  ${CMAKE_CURRENT_LIST_DIR}/own_display.cpp)
target_link_libraries(updater_notice_tests PRIVATE velnor_desktop GTest::gtest GTest::gtest_main)
add_test(NAME updater_notice_tests COMMAND ${XVFB_RUN} -a $<TARGET_FILE:updater_notice_tests>)
# No accessibility bus on the virtual display, and no OpenGL: the notice needs none, and the
# desktop library the tests link brings in Mesa, whose driver set-up hangs inside the
# address sanitizer's regexec.
set_tests_properties(updater_notice_tests PROPERTIES TIMEOUT 120 ENVIRONMENT "NO_AT_BRIDGE=1;GDK_GL=disable")
