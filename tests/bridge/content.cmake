# Tests of the engine callbacks, grouped content, error report, save slots, skin and page
# text. They run the real engine on small games built from source text.
add_library(bridge_content_test_support STATIC
  ${CMAKE_CURRENT_LIST_DIR}/content_support.cpp
  ${CMAKE_CURRENT_LIST_DIR}/skin_engine.cpp)
target_include_directories(bridge_content_test_support PUBLIC ${CMAKE_CURRENT_LIST_DIR}
  ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/src/engine)
target_link_libraries(bridge_content_test_support PUBLIC velnor_bridge zltgamesource zltengine GTest::gtest)

add_executable(bridge_content_tests
  ${CMAKE_CURRENT_LIST_DIR}/test_skin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_pagetext.cpp)
target_link_libraries(bridge_content_tests PRIVATE bridge_content_test_support GTest::gtest_main)
gtest_discover_tests(bridge_content_tests DISCOVERY_TIMEOUT 60)
