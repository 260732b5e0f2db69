# Tests of the acquisition-control plug-ins (Image Format, Exposure, Scan
# Environment, Frame Trigger, Line Trigger), included by each of their
# CMakeLists.txt:
#
#   acquisition_plugin_test(<test name> PLUGIN <plug-in target>
#                           SOURCES <test sources...> PLUGIN_SOURCES <sources of the plug-in...>)
#
# The test compiles the plug-in's sources itself (so it can reach the tab's
# members) and also gets the built plug-in file as ACQ_PLUGIN_FILE, to check
# it the way QLV2 loads it. It runs on the offscreen platform against the
# simulated camera of acquisitioncam.xml (AcquisitionTestCamera.h).
set(ACQ_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})

function(acquisition_plugin_test name)
  cmake_parse_arguments(T "" "PLUGIN" "SOURCES;PLUGIN_SOURCES" ${ARGN})
  kyr_add_test(${name} SOURCES ${T_SOURCES}
    LIBS plugin_test_support Qt5::Test Qt5::Svg
    ENV QT_QPA_PLATFORM=offscreen "ACQ_PLUGIN_FILE=${KYR_PLUGIN_DIR}/${T_PLUGIN}.so")
  if(NOT TARGET ${name})
    return()
  endif()
  target_sources(${name} PRIVATE
    ${ACQ_TEST_SUPPORT_DIR}/AcquisitionTestCamera.cpp ${ACQ_TEST_SUPPORT_DIR}/AcquisitionTestCamera.h
    ${T_PLUGIN_SOURCES})
  target_include_directories(${name} PRIVATE ${ACQ_TEST_SUPPORT_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  target_compile_definitions(${name} PRIVATE
    ACQUISITION_TEST_CAMERA_XML="${ACQ_TEST_SUPPORT_DIR}/acquisitioncam.xml")
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  add_dependencies(${name} ${T_PLUGIN})
endfunction()

# acquisition_group_test(<test name> SOURCES <test sources...>): a test of the
# built plug-in files of the group together (their folder as ACQ_PLUGIN_DIR).
function(acquisition_group_test name)
  cmake_parse_arguments(T "" "" "SOURCES" ${ARGN})
  kyr_add_test(${name} SOURCES ${T_SOURCES}
    LIBS plugin_test_support Qt5::Test
    ENV QT_QPA_PLATFORM=offscreen "ACQ_PLUGIN_DIR=${KYR_PLUGIN_DIR}")
  if(NOT TARGET ${name})
    return()
  endif()
  target_sources(${name} PRIVATE
    ${ACQ_TEST_SUPPORT_DIR}/AcquisitionTestCamera.cpp ${ACQ_TEST_SUPPORT_DIR}/AcquisitionTestCamera.h)
  target_include_directories(${name} PRIVATE ${ACQ_TEST_SUPPORT_DIR})
  target_compile_definitions(${name} PRIVATE
    ACQUISITION_TEST_CAMERA_XML="${ACQ_TEST_SUPPORT_DIR}/acquisitioncam.xml")
  set_target_properties(${name} PROPERTIES AUTOMOC ON)
  add_dependencies(${name} 0_0_ImageFormatPlugin 0_1_ExposurePlugin 0_2_ScanEnvironmentPlugin
    0_3_FrameTriggerPlugin 0_4_LineTriggerPlugin)
endfunction()
