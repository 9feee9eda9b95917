# Engine callbacks, grouped content and the error report, save slots: part of the bridge
# library, which also holds the skin and the page text (src/presentation).
if(NOT TARGET velnor_bridge)
  add_library(velnor_bridge STATIC)
endif()
target_sources(velnor_bridge PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/callbacks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/content.cpp
  ${CMAKE_CURRENT_LIST_DIR}/slots.cpp)
target_include_directories(velnor_bridge PUBLIC ${PROJECT_SOURCE_DIR}/src)
find_package(nlohmann_json 3 REQUIRED)
target_link_libraries(velnor_bridge PUBLIC zltengine nlohmann_json::nlohmann_json)
foreach(dependency velnor_shell velnor_sound)
  if(TARGET ${dependency})
    target_link_libraries(velnor_bridge PUBLIC ${dependency})
  endif()
endforeach()
