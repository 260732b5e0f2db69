# The base of the viewers of a viewer panel, with its image saving.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CentralViewer.h
  ${CMAKE_CURRENT_LIST_DIR}/CentralViewer.cpp
)

qlv2_add_test(display_centralviewer SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/CentralViewerTest.cpp GL)
set_property(TARGET qlv2lib APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${CMAKE_CURRENT_LIST_FILE})
