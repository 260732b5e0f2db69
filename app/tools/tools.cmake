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
  ${CMAKE_CURRENT_LIST_DIR}/registers/RegisterGigE.h
  ${CMAKE_CURRENT_LIST_DIR}/registers/RegisterGigE.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registers/RegisterGigE.ui
  ${CMAKE_CURRENT_LIST_DIR}/registers/RegisterType.h
  ${CMAKE_CURRENT_LIST_DIR}/registers/RegisterType.cpp
  ${CMAKE_CURRENT_LIST_DIR}/registers/RegisterType.ui
  ${CMAKE_CURRENT_LIST_DIR}/diagnostics/TestFunctions.h
  ${CMAKE_CURRENT_LIST_DIR}/diagnostics/TestFunctions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diagnostics/TestFunctions.ui
  ${CMAKE_CURRENT_LIST_DIR}/diagnostics/TestPlot.h
  ${CMAKE_CURRENT_LIST_DIR}/diagnostics/TestPlot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/diagnostics/TestPlot.ui
  ${CMAKE_CURRENT_LIST_DIR}/recording/RecordingControl.h
  ${CMAKE_CURRENT_LIST_DIR}/recording/RecordingControl.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recording/SelvaneRecordingWidget.ui
  ${CMAKE_CURRENT_LIST_DIR}/recording/CCUConfiguration.h
  ${CMAKE_CURRENT_LIST_DIR}/recording/CCUConfiguration.cpp
  ${CMAKE_CURRENT_LIST_DIR}/recording/SelvaneConfig.ui
  ${CMAKE_CURRENT_LIST_DIR}/recording/tools_recording.qrc
)

set(tools_test_support
  ${CMAKE_CURRENT_LIST_DIR}/tests/ToolsTestSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/tests/ToolsTestSupport.cpp)

qlv2_add_test(tools_update_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/UpdateFilesTest.cpp ${tools_test_support})
qlv2_add_test(tools_update_thread SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/MemoryMapThreadTest.cpp ${tools_test_support})
qlv2_add_test(tools_update_dialog SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/UpdateDialogTest.cpp ${tools_test_support})
qlv2_add_test(tools_registers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/RegisterEditorTest.cpp ${tools_test_support})
qlv2_add_test(tools_diagnostics SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/DiagnosticsTest.cpp ${tools_test_support})
qlv2_add_test(tools_recording SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/RecordingPanelsTest.cpp ${tools_test_support})
foreach(t tools_update_files tools_update_thread tools_update_dialog tools_registers tools_diagnostics tools_recording)
  if(TARGET ${t})
    target_include_directories(${t} PRIVATE ${PROJECT_SOURCE_DIR}/simulator/include)
  endif()
endforeach()
