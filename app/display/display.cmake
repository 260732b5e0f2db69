# The viewer panel of a data stream and the split, tabbed view layout.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DisplayResources.h
  ${CMAKE_CURRENT_LIST_DIR}/DisplayResources.cpp
  ${CMAKE_CURRENT_LIST_DIR}/display.qrc
  ${CMAKE_CURRENT_LIST_DIR}/PlotViewers.h
  ${CMAKE_CURRENT_LIST_DIR}/PlotViewers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CentralDisplay.h
  ${CMAKE_CURRENT_LIST_DIR}/CentralDisplay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/centralDisplay.ui
  ${CMAKE_CURRENT_LIST_DIR}/DraggableTabBar.h
  ${CMAKE_CURRENT_LIST_DIR}/DraggableTabBar.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CustomTabWidget.h
  ${CMAKE_CURRENT_LIST_DIR}/CustomTabWidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CustomSplitter.h
  ${CMAKE_CURRENT_LIST_DIR}/CustomSplitter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConfigureCentralDisplay.h
  ${CMAKE_CURRENT_LIST_DIR}/ConfigureCentralDisplay.cpp
  ${CMAKE_CURRENT_LIST_DIR}/configureCentralDisplay.ui
)

qlv2_add_test(display_layout SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ViewLayoutTest.cpp)
qlv2_add_test(display_configure SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ConfigureCentralDisplayTest.cpp)
# Panels on a real OpenGL context, some on the simulated camera.
qlv2_add_test(display_panel SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/CentralDisplayTest.cpp GL)
if(TARGET display_panel)
  target_include_directories(display_panel PRIVATE ${PROJECT_SOURCE_DIR}/sdk/include/object/tests
    ${PROJECT_SOURCE_DIR}/simulator/include)
  target_link_libraries(display_panel PRIVATE ${CMAKE_DL_LIBS})
endif()
# Live view at the simulated camera's highest frame rate, other cores busy.
qlv2_add_test(display_live SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/LiveViewTest.cpp GL)
if(TARGET display_live)
  target_include_directories(display_live PRIVATE ${PROJECT_SOURCE_DIR}/sdk/include/object/tests
    ${PROJECT_SOURCE_DIR}/simulator/include)
  target_link_libraries(display_live PRIVATE ${CMAKE_DL_LIBS})
endif()

# Moc runs again whenever this list changes.
set_property(TARGET qlv2lib APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${CMAKE_CURRENT_LIST_FILE})
