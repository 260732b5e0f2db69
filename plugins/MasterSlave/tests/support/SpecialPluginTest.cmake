# Tests of the special-function plug-ins (Master/Slave, Flash controller,
# Test Pattern Generator, Infoblock, User Set Control), included by each of
# their CMakeLists.txt:
#
#   special_plugin_test(<test name> PLUGIN <plug-in target>
#                       SOURCES <test sources...> PLUGIN_SOURCES <sources of the plug-in...>)
#
# The test compiles the plug-in's sources itself (so it reaches the tab's
# members) and also gets the built plug-in file as SPECIAL_PLUGIN_FILE, to
# check it the way QLV2 loads it. It runs on the offscreen platform against
# the simulated camera of specialcam.xml (SpecialTestCamera.h).
include_guard(GLOBAL)
set(SPECIAL_TEST_SUPPORT_DIR ${CMAKE_CURRENT_LIST_DIR})

add_library(special_plugin_test_support STATIC
  ${SPECIAL_TEST_SUPPORT_DIR}/SpecialTestCamera.cpp ${SPECIAL_TEST_SUPPORT_DIR}/SpecialTestCamera.h)
target_include_directories(special_plugin_test_support PUBLIC ${SPECIAL_TEST_SUPPORT_DIR})
target_link_libraries(special_plugin_test_support PUBLIC plugin_test_support Qt5::Widgets spdlog::spdlog)
target_compile_definitions(special_plugin_test_support PRIVATE
  SPECIAL_TEST_CAMERA_XML="${SPECIAL_TEST_SUPPORT_DIR}/specialcam.xml")

function(special_plugin_test name)
  cmake_parse_arguments(T "" "PLUGIN" "SOURCES;PLUGIN_SOURCES" ${ARGN})
  kyr_add_test(${name} SOURCES ${T_SOURCES}
    LIBS special_plugin_test_support Qt5::Test Qt5::Svg
    ENV QT_QPA_PLATFORM=offscreen "SPECIAL_PLUGIN_FILE=${KYR_PLUGIN_DIR}/${T_PLUGIN}.so")
  if(NOT TARGET ${name})
    return()
  endif()
  target_sources(${name} PRIVATE ${T_PLUGIN_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  set_target_properties(${name} PROPERTIES AUTOMOC ON AUTOUIC ON AUTORCC ON)
  add_dependencies(${name} ${T_PLUGIN})
endfunction()
