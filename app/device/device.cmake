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
