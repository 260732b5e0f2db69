# The plot viewers of QLV2: the plot viewer base with its worker thread and
# options window, the histogram and the horizontal and vertical line
# profiles.
target_sources(qlv2lib PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Plot.h
  ${CMAKE_CURRENT_LIST_DIR}/Plot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Plot.ui
  ${CMAKE_CURRENT_LIST_DIR}/PlotWorker.h
  ${CMAKE_CURRENT_LIST_DIR}/PlotWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlotComputation.h
  ${CMAKE_CURRENT_LIST_DIR}/PlotComputation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlotOptions.h
  ${CMAKE_CURRENT_LIST_DIR}/PlotOptions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlotOptions.ui
  ${CMAKE_CURRENT_LIST_DIR}/HistogramPlot.h
  ${CMAKE_CURRENT_LIST_DIR}/HistogramPlot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HistogramPlotWorker.h
  ${CMAKE_CURRENT_LIST_DIR}/HistogramPlotWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HistogramView.h
  ${CMAKE_CURRENT_LIST_DIR}/HistogramView.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HistogramView.ui
  ${CMAKE_CURRENT_LIST_DIR}/HorizontalLinePlot.h
  ${CMAKE_CURRENT_LIST_DIR}/HorizontalLinePlot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LinePlotWorker.h
  ${CMAKE_CURRENT_LIST_DIR}/LinePlotWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HorizontalLinePlotWorker.h
  ${CMAKE_CURRENT_LIST_DIR}/HorizontalLinePlotWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VerticalLinePlot.h
  ${CMAKE_CURRENT_LIST_DIR}/VerticalLinePlot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/VerticalLinePlotWorker.h
  ${CMAKE_CURRENT_LIST_DIR}/VerticalLinePlotWorker.cpp
  ${CMAKE_CURRENT_LIST_DIR}/plots.qrc
)

qlv2_add_test(plots_computation SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PlotComputationTest.cpp)
qlv2_add_test(plots_viewers SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests/PlotViewersTest.cpp GL)
# The test reads the forms' widgets through the form headers of qlv2lib.
if(TARGET plots_viewers)
  set_target_properties(plots_viewers PROPERTIES AUTOUIC OFF)
endif()

# Moc runs again whenever this list changes.
set_property(TARGET qlv2lib APPEND PROPERTY AUTOGEN_TARGET_DEPENDS ${CMAKE_CURRENT_LIST_FILE})
