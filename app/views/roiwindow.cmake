# The region-of-interest window that every plot viewer owns.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ROIWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/ROIWindow.cpp
)
set_property(TARGET qlv2lib APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${CMAKE_CURRENT_LIST_FILE})
