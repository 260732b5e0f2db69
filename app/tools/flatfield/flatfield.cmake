# The flat-field (DSNU/PRNU) wizard of QLV2.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/flatFieldDialog.ui
  ${CMAKE_CURRENT_LIST_DIR}/FlatFieldLogic.h
  ${CMAKE_CURRENT_LIST_DIR}/FlatFieldLogic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FlatFieldDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/FlatFieldDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FlatFieldPanels.cpp
)
set_property(TARGET qlv2lib APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${CMAKE_CURRENT_LIST_FILE})

qlv2_add_test(flatfield_logic SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FlatFieldLogicTest.cpp)

# The wizard on the simulated camera, with the tool tests' modal driver; its
# viewer panels hold OpenGL image views.
get_filename_component(flatfield_tools_tests ${CMAKE_CURRENT_LIST_DIR}/../tests ABSOLUTE)
qlv2_add_test(flatfield_dialog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FlatFieldDialogTest.cpp
  ${flatfield_tools_tests}/ToolsTestSupport.h ${flatfield_tools_tests}/ToolsTestSupport.cpp GL)
if(TARGET flatfield_dialog)
  target_include_directories(flatfield_dialog PRIVATE ${PROJECT_SOURCE_DIR}/sdk/include/object/tests
    ${PROJECT_SOURCE_DIR}/simulator/include)
  target_link_libraries(flatfield_dialog PRIVATE ${CMAKE_DL_LIBS})
endif()
