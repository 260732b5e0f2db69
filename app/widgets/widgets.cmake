# The program's widget set: validating spin boxes, slider boxes, line edits,
# the search field, the balloon tip, labels, the combo box, the developer
# window, and the fitting of every window to its screen.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BalloonTip.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BalloonTip.h
  ${CMAKE_CURRENT_LIST_DIR}/CachedPixmaps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CachedPixmaps.h
  ${CMAKE_CURRENT_LIST_DIR}/ClickableLabel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClickableLabel.h
  ${CMAKE_CURRENT_LIST_DIR}/ComboBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ComboBox.h
  ${CMAKE_CURRENT_LIST_DIR}/DeveloperWindow.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeveloperWindow.h
  ${CMAKE_CURRENT_LIST_DIR}/DeveloperWindow.ui
  ${CMAKE_CURRENT_LIST_DIR}/DoubleSliderBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DoubleSliderBox.h
  ${CMAKE_CURRENT_LIST_DIR}/DoubleSpinBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DoubleSpinBox.h
  ${CMAKE_CURRENT_LIST_DIR}/FlowLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FlowLayout.h
  ${CMAKE_CURRENT_LIST_DIR}/HexDoubleLineEdit.h
  ${CMAKE_CURRENT_LIST_DIR}/HexIntLineEdit.h
  ${CMAKE_CURRENT_LIST_DIR}/HexLineEdits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LongLongSpinBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LongLongSpinBox.h
  ${CMAKE_CURRENT_LIST_DIR}/PixmapLabel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PixmapLabel.h
  ${CMAKE_CURRENT_LIST_DIR}/SearchLineEdit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SearchLineEdit.h
  ${CMAKE_CURRENT_LIST_DIR}/Slider.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Slider.h
  ${CMAKE_CURRENT_LIST_DIR}/SliderBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SliderBox.h
  ${CMAKE_CURRENT_LIST_DIR}/SliderBoxSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SliderBoxSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/SpinBox.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpinBox.h
  ${CMAKE_CURRENT_LIST_DIR}/SpinBoxSupport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpinBoxSupport.h
  ${CMAKE_CURRENT_LIST_DIR}/SpinBoxTextStart.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SpinBoxTextStart.h
  ${CMAKE_CURRENT_LIST_DIR}/SharedIcons.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SharedIcons.h
  ${CMAKE_CURRENT_LIST_DIR}/WindowFit.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WindowFit.h
  ${CMAKE_CURRENT_LIST_DIR}/widgets.qrc)

set(widgets_test_main ${CMAKE_CURRENT_LIST_DIR}/tests/WidgetTestMain.cpp)
qlv2_add_test(widgets_spinbox_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/SpinBoxTest.cpp ${widgets_test_main})
qlv2_add_test(widgets_sliderbox_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/SliderBoxTest.cpp ${widgets_test_main})
qlv2_add_test(widgets_lineedit_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/LineEditTest.cpp ${widgets_test_main})
qlv2_add_test(widgets_cachedpixmaps_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/CachedPixmapsTest.cpp ${widgets_test_main})
qlv2_add_test(widgets_balloon_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/BalloonTipTest.cpp ${widgets_test_main})
qlv2_add_test(widgets_label_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/LabelTest.cpp ${widgets_test_main})
qlv2_add_test(widgets_flowlayout_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/FlowLayoutTest.cpp ${widgets_test_main})
qlv2_add_test(widgets_windowfit_test SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/tests/WindowFitTest.cpp ${widgets_test_main})
