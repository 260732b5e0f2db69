# The Force-IP command (GigE Vision FORCEIP_CMD) and its dialog.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ForceIpCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ForceIpCommand.h
  ${CMAKE_CURRENT_LIST_DIR}/ForceIpDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ForceIpDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/ForceIpDialog.ui
  ${CMAKE_CURRENT_LIST_DIR}/ForceIpNetwork.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ForceIpNetwork.h)

# The widget tests' main(): GoogleTest inside a QApplication.
get_filename_component(forceip_test_main ${CMAKE_CURRENT_LIST_DIR}/../widgets/tests/WidgetTestMain.cpp ABSOLUTE)
qlv2_add_test(dialogs_forceip_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/ForceIpCommandTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/ForceIpDialogTest.cpp
  ${forceip_test_main})

