# Skin settings and page text conversion, part of the bridge library.
if(NOT TARGET velnor_bridge)
  add_library(velnor_bridge STATIC)
endif()
target_sources(velnor_bridge PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/skin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pagetext.cpp)
target_include_directories(velnor_bridge PUBLIC ${PROJECT_SOURCE_DIR}/src)
