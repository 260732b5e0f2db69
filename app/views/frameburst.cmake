# The image buffer of an open device (frame burst): the last frames of an
# acquisition for stepping through them afterwards.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FrameburstCommand.h
  ${CMAKE_CURRENT_LIST_DIR}/FrameburstCommand.cpp
)

qlv2_add_test(views_frameburst SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FrameburstCommandTest.cpp GL)
if(TARGET views_frameburst)
  target_include_directories(views_frameburst PRIVATE ${PROJECT_SOURCE_DIR}/sdk/include/object/tests
    ${PROJECT_SOURCE_DIR}/simulator/include)
  target_link_libraries(views_frameburst PRIVATE ${CMAKE_DL_LIBS})
endif()

# Moc runs again whenever this list changes.
set_property(TARGET qlv2lib APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${CMAKE_CURRENT_LIST_FILE})
