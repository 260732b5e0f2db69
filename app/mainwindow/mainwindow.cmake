# The main window of QLV2: application object and process logger, the main
# window with its form, message log, device handling and device tools, and
# its small dialogs.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DeviceFactory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceFactory.h
  ${CMAKE_CURRENT_LIST_DIR}/HelpWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HelpWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/Info.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Info.h
  ${CMAKE_CURRENT_LIST_DIR}/Info.ui
  ${CMAKE_CURRENT_LIST_DIR}/Options.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Options.h
  ${CMAKE_CURRENT_LIST_DIR}/Options.ui
  ${CMAKE_CURRENT_LIST_DIR}/PasswordDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PasswordDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/PasswordDialog.ui
  ${CMAKE_CURRENT_LIST_DIR}/ProcessLogger.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ProcessLogger.h
  ${CMAKE_CURRENT_LIST_DIR}/QLVApplication.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QLVApplication.h
  ${CMAKE_CURRENT_LIST_DIR}/QLVMainWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QLVMainWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/QLVMainWindow.ui
  ${CMAKE_CURRENT_LIST_DIR}/QLVMainWindowDevices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QLVMainWindowLog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QLVMainWindowPlugins.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QLVMainWindowTools.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QLVMainWindowViews.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SelvaneDockWidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SelvaneDockWidget.h
  ${CMAKE_CURRENT_LIST_DIR}/mainwindow.qrc
)
set_property(TARGET qlv2lib APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${CMAKE_CURRENT_LIST_FILE})

# The organisation domain of the settings and the build identifier shown in
# the About box.
set(QLV2_ORGANIZATION_DOMAIN "velmarinth.com" CACHE STRING "Organisation domain of QLV2's settings")
execute_process(COMMAND git rev-parse --short HEAD
  WORKING_DIRECTORY ${PROJECT_SOURCE_DIR} OUTPUT_VARIABLE qlv2_build_id
  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
if(NOT qlv2_build_id)
  set(qlv2_build_id "unknown")
endif()
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/Info.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS QLV2_BUILD_ID="${qlv2_build_id}")

# Tests.
set(mainwindow_test_main ${CMAKE_CURRENT_LIST_DIR}/tests/MainWindowTestMain.cpp)
function(mainwindow_test name)
  qlv2_add_test(${name} SOURCES ${ARGN} ${mainwindow_test_main})
  if(TARGET ${name})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests
      ${CMAKE_CURRENT_LIST_DIR}/../device/tests
      ${PROJECT_SOURCE_DIR}/sdk/include/object/tests
      ${PROJECT_SOURCE_DIR}/simulator/include)
    target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  endif()
endfunction()
mainwindow_test(mainwindow_window ${CMAKE_CURRENT_LIST_DIR}/tests/MainWindowTest.cpp)
mainwindow_test(mainwindow_smoke ${CMAKE_CURRENT_LIST_DIR}/tests/SmokeTest.cpp)
mainwindow_test(mainwindow_application ${CMAKE_CURRENT_LIST_DIR}/tests/ApplicationTest.cpp)
mainwindow_test(mainwindow_devices ${CMAKE_CURRENT_LIST_DIR}/tests/DevicesTest.cpp)
mainwindow_test(mainwindow_cycle_memory ${CMAKE_CURRENT_LIST_DIR}/tests/CycleMemoryTest.cpp)
mainwindow_test(mainwindow_tools ${CMAKE_CURRENT_LIST_DIR}/tests/ToolsTest.cpp)
if(TARGET mainwindow_tools)
  # The simulated camera's own description, for loading a description file.
  target_compile_definitions(mainwindow_tools PRIVATE
    KYR_SIM_CAMERA_XML="${PROJECT_BINARY_DIR}/simulator/KYRSimCamera.xml")
  if(TARGET KYRSimCameraXml)
    add_dependencies(mainwindow_tools KYRSimCameraXml)
  endif()
endif()

# Every screen at its size, and the failures the user must hear of, on the
# simulated camera that QLV2's plug-ins all serve; the open and close cycle
# with all of them loaded; the device handling with them.
mainwindow_test(mainwindow_screens ${CMAKE_CURRENT_LIST_DIR}/tests/ScreensTest.cpp)
foreach(test mainwindow_screens mainwindow_cycle_memory mainwindow_devices)
  if(TARGET ${test})
    foreach(plugin 0_0_ImageFormatPlugin 0_1_ExposurePlugin 0_2_ScanEnvironmentPlugin 0_3_FrameTriggerPlugin
        0_4_LineTriggerPlugin 1_1_SensitivityPlugin 1_2_GainPlugin 2_0_IntensityPlugin 2_1_ColorPlugin
        3_0_MasterSlavePlugin 3_1_FlashControllerPlugin 3_4_TestPatternGeneratorPlugin 3_5_InfoblockPlugin
        3_6_UserSetControlPlugin)
      if(TARGET ${plugin})
        add_dependencies(${test} ${plugin})
      endif()
    endforeach()
  endif()
endforeach()
# Sixty open and close cycles take half a minute on an idle machine.
if(TARGET mainwindow_cycle_memory)
  set_tests_properties(
    mainwindow_cycle_memory.CycleMemory.DiscoveryOpenAndDisconnectWithThePluginsLevelOffTheHeapTheResidentSizeAndTheMappings
    PROPERTIES TIMEOUT 600)
endif()
