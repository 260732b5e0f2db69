# Device model, configuration and acquisition pipeline of QLV2.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/IniReader.h
  ${CMAKE_CURRENT_LIST_DIR}/ConfigData.h
  ${CMAKE_CURRENT_LIST_DIR}/ConfigData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceMetaTypes.h
  ${CMAKE_CURRENT_LIST_DIR}/DeviceMetaTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EventFetcher.h
  ${CMAKE_CURRENT_LIST_DIR}/ModuleQt.h
  ${CMAKE_CURRENT_LIST_DIR}/ModuleQt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FeatureManagerQt.h
  ${CMAKE_CURRENT_LIST_DIR}/FeatureManagerQt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameContainers.h
  ${CMAKE_CURRENT_LIST_DIR}/FrameContainers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageConvert.h
  ${CMAKE_CURRENT_LIST_DIR}/ImageConvert.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PixelFormatConversionProcessor.h
  ${CMAKE_CURRENT_LIST_DIR}/PixelFormatConversionProcessor.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ConvertingThread.h
  ${CMAKE_CURRENT_LIST_DIR}/ConvertingThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GrabThread.h
  ${CMAKE_CURRENT_LIST_DIR}/GrabThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DataStreamQt.h
  ${CMAKE_CURRENT_LIST_DIR}/DataStreamQt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CameraQt.h
  ${CMAKE_CURRENT_LIST_DIR}/CameraQt.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeviceManager.h
  ${CMAKE_CURRENT_LIST_DIR}/DeviceManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/selectActiveDevice.ui
  ${CMAKE_CURRENT_LIST_DIR}/DataStreamSynchronizer.h
  ${CMAKE_CURRENT_LIST_DIR}/DataStreamSynchronizer.cpp
)

qlv2_add_test(device_config SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ConfigDataTest.cpp)
qlv2_add_test(device_conversion SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ConversionTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/TestMain.cpp)

# Tests on the simulated camera through the real SDK.
function(device_sim_test name)
  qlv2_add_test(${name} ${ARGN})
  if(TARGET ${name})
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/sdk/include/object/tests
      ${PROJECT_SOURCE_DIR}/simulator/include)
    target_link_libraries(${name} PRIVATE ${CMAKE_DL_LIBS})
  endif()
endfunction()
device_sim_test(device_acquisition SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/AcquisitionTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/TestMain.cpp)
device_sim_test(device_modules SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ModulesTest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tests/TestMain.cpp)
