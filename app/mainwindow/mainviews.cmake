# The main window's view handling: support of the view tabs, the data-stream
# list, the stream listeners and still images.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ViewSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/ViewSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamPanelRegistry.h
  ${CMAKE_CURRENT_LIST_DIR}/StreamPanelRegistry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StreamSnapshots.h
  ${CMAKE_CURRENT_LIST_DIR}/StreamSnapshots.cpp
)

qlv2_add_test(mainwindow_viewsupport SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ViewSupportTest.cpp)

# The window's view handling on the simulated camera. Nothing here looks at
# what the panels' OpenGL views draw, so the test runs on the offscreen
# platform (which still gives the views an OpenGL context where an X server
# is at hand).
qlv2_add_test(mainwindow_views SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/MainViewsTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/MainWindowTestMain.cpp)
if(TARGET mainwindow_views)
  target_include_directories(mainwindow_views PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../device/tests
    ${PROJECT_SOURCE_DIR}/sdk/include/object/tests ${PROJECT_SOURCE_DIR}/simulator/include)
  target_link_libraries(mainwindow_views PRIVATE ${CMAKE_DL_LIBS})
endif()
set_property(TARGET qlv2lib APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${CMAKE_CURRENT_LIST_FILE})
