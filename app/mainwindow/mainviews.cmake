# The main window's view handling: support of the view tabs, the data-stream
# list, the stream listeners and still images.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ViewSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/ViewSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamPanelRegistry.h
  ${CMAKE_CURRENT_LIST_DIR}/StreamPanelRegistry.cpp
)

qlv2_add_test(mainwindow_viewsupport SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ViewSupportTest.cpp)
set_property(TARGET qlv2lib APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${CMAKE_CURRENT_LIST_FILE})
