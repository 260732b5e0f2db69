# Firmware and file update, register editor, recording panels and diagnostic
# dialogs of QLV2.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/update/MemoryMapThread.h
  ${CMAKE_CURRENT_LIST_DIR}/update/MemoryMapThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update/UpdateFiles.h
  ${CMAKE_CURRENT_LIST_DIR}/update/UpdateFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update/Update.h
  ${CMAKE_CURRENT_LIST_DIR}/update/Update.cpp
  ${CMAKE_CURRENT_LIST_DIR}/update/Update.ui
)

set(tools_test_support
  ${CMAKE_CURRENT_LIST_DIR}/tests/ToolsTestSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/tests/ToolsTestSupport.cpp)

qlv2_add_test(tools_update_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/UpdateFilesTest.cpp ${tools_test_support})
qlv2_add_test(tools_update_thread SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/MemoryMapThreadTest.cpp ${tools_test_support})
qlv2_add_test(tools_update_dialog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/UpdateDialogTest.cpp ${tools_test_support})
foreach(t tools_update_files tools_update_thread tools_update_dialog)
  if(TARGET ${t})
    target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/simulator/include)
  endif()
endforeach()
