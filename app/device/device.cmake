# Device model, configuration and acquisition pipeline of QLV2.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/IniReader.h
  ${CMAKE_CURRENT_LIST_DIR}/ConfigData.h
  ${CMAKE_CURRENT_LIST_DIR}/ConfigData.cpp
)

qlv2_add_test(device_config SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ConfigDataTest.cpp)
