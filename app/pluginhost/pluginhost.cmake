# Plug-in host of QLV2: loading the plug-in files per device, the host
# interface offered to the plug-ins, the stream callbacks, and the seams
# through which the main window supplies its services.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ApplicationInterface.h
  ${CMAKE_CURRENT_LIST_DIR}/DeviceWindowInterface.h
  ${CMAKE_CURRENT_LIST_DIR}/DeviceWindowMapper.h
  ${CMAKE_CURRENT_LIST_DIR}/DeviceWindowMapper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PluginLoader.h
  ${CMAKE_CURRENT_LIST_DIR}/PluginLoader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CallbackMapper.h
  ${CMAKE_CURRENT_LIST_DIR}/CallbackMapper.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PluginHost.h
  ${CMAKE_CURRENT_LIST_DIR}/PluginHost.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PluginServices.h
  ${CMAKE_CURRENT_LIST_DIR}/PluginServices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DevicePluginHosts.h
  ${CMAKE_CURRENT_LIST_DIR}/DevicePluginHosts.cpp
)
# Moc runs again whenever this list changes, so that a build folder made
# before a Q_OBJECT header was added here still gets its moc file.
set_property(TARGET qlv2lib APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${CMAKE_CURRENT_LIST_FILE})

# Tests. The test plug-ins land in a folder of their own, never in
# bin/plugins; the framework's test plug-ins are loaded from theirs.
if(KYR_BUILD_TESTS AND COMMAND kyr_add_plugin AND TARGET 9_1_FrameworkPeerPlugin)
  set(pluginhost_test_plugin_dir ${CMAKE_CURRENT_BINARY_DIR}/pluginhost_testplugins)
  kyr_add_plugin(pluginhost_probe
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/plugins/ProbePlugin.cpp
    LIBS ${CMAKE_DL_LIBS}
    OUTPUT_DIRECTORY ${pluginhost_test_plugin_dir})
  kyr_add_plugin(pluginhost_otherinterface
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/plugins/OtherInterfacePlugin.cpp
    OUTPUT_DIRECTORY ${pluginhost_test_plugin_dir})

  function(pluginhost_test name)
    qlv2_add_test(${name}
      SOURCES ${ARGN}
        ${CMAKE_CURRENT_LIST_DIR}/tests/PluginHostTestMain.cpp
        ${CMAKE_CURRENT_LIST_DIR}/tests/PluginHostTestSupport.h
      LIBS ${CMAKE_DL_LIBS}
      ENV "PLUGINHOST_TEST_PLUGIN_DIR=${pluginhost_test_plugin_dir}"
          "FRAMEWORK_TEST_PLUGIN_DIR=$<TARGET_FILE_DIR:9_1_FrameworkPeerPlugin>")
    if(TARGET ${name})
      target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests
        ${CMAKE_CURRENT_LIST_DIR}/../device/tests
        ${PROJECT_SOURCE_DIR}/sdk/include/object/tests
        ${PROJECT_SOURCE_DIR}/simulator/include)
      add_dependencies(${name} pluginhost_probe pluginhost_otherinterface
        9_0_FrameworkTestPlugin 9_1_FrameworkPeerPlugin)
    endif()
  endfunction()

  pluginhost_test(pluginhost_loading ${CMAKE_CURRENT_LIST_DIR}/tests/PluginLoadingTest.cpp)
  pluginhost_test(pluginhost_host ${CMAKE_CURRENT_LIST_DIR}/tests/PluginHostTest.cpp)
  pluginhost_test(pluginhost_devices ${CMAKE_CURRENT_LIST_DIR}/tests/DevicePluginsTest.cpp)
  pluginhost_test(pluginhost_callbacks ${CMAKE_CURRENT_LIST_DIR}/tests/StreamCallbacksTest.cpp)

  # QLV2's own plug-ins, from the folder the program loads them from, on the
  # simulated camera.
  set(qlv2_plugins 0_0_ImageFormatPlugin 0_1_ExposurePlugin 0_2_ScanEnvironmentPlugin 0_3_FrameTriggerPlugin
    0_4_LineTriggerPlugin 1_1_SensitivityPlugin 1_2_GainPlugin 2_0_IntensityPlugin 2_1_ColorPlugin
    3_0_MasterSlavePlugin 3_1_FlashControllerPlugin 3_4_TestPatternGeneratorPlugin 3_5_InfoblockPlugin
    3_6_UserSetControlPlugin)
  qlv2_add_test(pluginhost_simulated_camera
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/SimulatedCameraPluginsTest.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/PluginHostTestMain.cpp
      ${CMAKE_CURRENT_LIST_DIR}/tests/PluginHostTestSupport.h
    ENV "QLV2_PLUGIN_DIR=$<TARGET_FILE_DIR:0_0_ImageFormatPlugin>"
        "QLV2_DEBUG_PLUGIN_DIR=${KYR_DEBUG_PLUGIN_HOME}/plugins"
        "QLV2_SIM_CONFIG=${PROJECT_SOURCE_DIR}/simulator/configs/plugins.json")
  if(TARGET pluginhost_simulated_camera)
    target_include_directories(pluginhost_simulated_camera PRIVATE ${CMAKE_CURRENT_LIST_DIR}/tests)
    # The debug build of the plug-ins comes with the copy of QLV2 beside it.
    add_dependencies(pluginhost_simulated_camera ${qlv2_plugins} QLV2_debug_plugins)
  endif()
endif()
