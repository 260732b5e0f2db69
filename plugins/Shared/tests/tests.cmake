# Tests of the plug-in framework, and the test support that the plug-ins'
# own tests use (see plugins/Shared/README.md). Included from
# plugins/Shared/CMakeLists.txt, so that the tests' data folder is
# plugins/Shared/tests/data.

add_library(plugin_test_support STATIC
  tests/support/CameraAccess.h
  tests/support/FakeHost.cpp tests/support/FakeHost.h
  tests/support/FeatureWrapper.cpp tests/support/FeatureWrapper.h
  tests/support/PluginTestCamera.cpp tests/support/PluginTestCamera.h
  tests/support/RecordingTestCamera.cpp tests/support/RecordingTestCamera.h
  tests/support/TestApplication.cpp tests/support/TestApplication.h)
target_include_directories(plugin_test_support PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/tests/support)
target_link_libraries(plugin_test_support PUBLIC plugin_shared KYR Qt5::Widgets ${CMAKE_DL_LIBS})
target_compile_definitions(plugin_test_support PRIVATE
  PLUGIN_SHARED_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")

# Two plug-in files built like every plug-in, kept out of QLV2's plug-ins
# folder.
set(PLUGIN_TEST_PLUGIN_DIR ${CMAKE_CURRENT_BINARY_DIR}/testplugins)
foreach(plugin 9_0_FrameworkTestPlugin 9_1_FrameworkPeerPlugin)
  string(REGEX REPLACE "^[0-9]+_[0-9]+_" "" source ${plugin})
  kyr_add_plugin(${plugin}
    SOURCES tests/plugins/${source}.cpp tests/plugins/FrameworkTestWidget.cpp tests/plugins/FrameworkTestWidget.h
    OUTPUT_DIRECTORY ${PLUGIN_TEST_PLUGIN_DIR})
  target_include_directories(${plugin} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests/plugins)
endforeach()

# plugin_shared_test(<name> <sources...>): a test on the offscreen platform.
function(plugin_shared_test name)
  kyr_add_test(${name} SOURCES ${ARGN}
    LIBS plugin_test_support Qt5::Test
    ENV QT_QPA_PLATFORM=offscreen "PLUGIN_TEST_PLUGIN_DIR=${PLUGIN_TEST_PLUGIN_DIR}")
  if(TARGET ${name})
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
    add_dependencies(${name} 9_0_FrameworkTestPlugin 9_1_FrameworkPeerPlugin)
  endif()
endfunction()

plugin_shared_test(plugin_feature_manager tests/FeatureManagerTest.cpp)
plugin_shared_test(plugin_entry tests/PluginEntryTest.cpp)
plugin_shared_test(plugin_observation tests/ObservationTest.cpp)
plugin_shared_test(plugin_camera_family tests/CameraFamilyTest.cpp)
plugin_shared_test(plugin_base_widget tests/BasePluginWidgetTest.cpp)
plugin_shared_test(plugin_feature_controls tests/FeatureControlsTest.cpp)
plugin_shared_test(plugin_widgets tests/WidgetsTest.cpp)
plugin_shared_test(plugin_feature_wrapper tests/FeatureWrapperTest.cpp)
