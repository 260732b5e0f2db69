# Image views and image files of QLV2: the OpenGL image view with its
# shaders and transforms, the scrolled image view, the pixel read-out, the
# wait dialog, the image options and the image file utilities.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Fps.h
  ${CMAKE_CURRENT_LIST_DIR}/PixelFormats.h
  ${CMAKE_CURRENT_LIST_DIR}/ViewMetaTypes.h
  ${CMAKE_CURRENT_LIST_DIR}/ViewMetaTypes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OpenGLTransform.h
  ${CMAKE_CURRENT_LIST_DIR}/OpenGLTransform.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Viewrect.h
  ${CMAKE_CURRENT_LIST_DIR}/Viewrect.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZoomLogic.h
  ${CMAKE_CURRENT_LIST_DIR}/ZoomLogic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GLShaders.h
  ${CMAKE_CURRENT_LIST_DIR}/GLShaders.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FrameConversion.h
  ${CMAKE_CURRENT_LIST_DIR}/FrameConversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GLImageView.h
  ${CMAKE_CURRENT_LIST_DIR}/GLImageView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImgFileUtil.h
  ${CMAKE_CURRENT_LIST_DIR}/ImgFileUtil.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TiffImageContainer.h
  ${CMAKE_CURRENT_LIST_DIR}/TiffImageContainer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ScrollArea.h
  ${CMAKE_CURRENT_LIST_DIR}/ScrollArea.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MousePositionWidget.h
  ${CMAKE_CURRENT_LIST_DIR}/MousePositionWidget.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MousePositionWidget.ui
  ${CMAKE_CURRENT_LIST_DIR}/WaitDialog.h
  ${CMAKE_CURRENT_LIST_DIR}/WaitDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaitDialog.ui
  ${CMAKE_CURRENT_LIST_DIR}/ICommand.h
  ${CMAKE_CURRENT_LIST_DIR}/ImageOptions.h
  ${CMAKE_CURRENT_LIST_DIR}/ImageOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageOptions.ui
  ${CMAKE_CURRENT_LIST_DIR}/ImageViewScrolled.h
  ${CMAKE_CURRENT_LIST_DIR}/ImageViewScrolled.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ImageViewScrolled.ui
)

qlv2_add_test(views_transforms SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ViewTransformTest.cpp)
qlv2_add_test(views_conversion SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/FrameConversionTest.cpp)
qlv2_add_test(views_files SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ImageFilesTest.cpp)
qlv2_add_test(views_glview SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/GLImageViewTest.cpp GL)
qlv2_add_test(views_widgets SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ViewWidgetsTest.cpp)
qlv2_add_test(views_scrolled SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/ImageViewScrolledTest.cpp GL)

# Moc runs again whenever this list changes, so that a build folder made
# before a Q_OBJECT header was added here still gets its moc file.
set_property(TARGET qlv2lib APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${CMAKE_CURRENT_LIST_FILE})
