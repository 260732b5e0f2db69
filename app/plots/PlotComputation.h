// The pixel loops of the plot workers: column and row profiles and
// histograms of an image. Pure functions of their arguments, run on the
// worker threads (and by the benchmarks).
//
// Samples are read as QImage::pixel() gives them (8-bit components) or, for
// 16-bit pixel formats, as QImage::pixelColor().rgba64() gives them; the
// common image formats are read straight from their scan lines with the
// same results.
#pragma once

#include <QImage>
#include <QMap>
#include <QVector>

#include <cstdint>

namespace PlotComputation {

// The series of a profile of n positions: positions and channels 0 to 2
// (and 3 with four channels) set to n zeros; earlier content is dropped.
void prepareLineSeries(int n, uint32_t channelCount, QVector<double>& positions, QMap<int, QVector<double>>& series);

// Mean of every column (alongX) or row of `image` per channel, positions
// counted from 1. Only channel 0 for one-channel images; channel 3 only for
// four-channel images. The series must have been prepared for the length.
void lineProfile(const QImage& image, uint32_t channelCount, uint32_t pixelFormat, bool alongX,
                 QVector<double>& positions, QMap<int, QVector<double>>& series);

// Sampling step of the histogram: every s-th pixel of every s-th row.
int histogramStep(int64_t pixelCount);

// The bins 0 .. range-1 (xValues) and zeroed counts of RED, GREEN, BLUE and
// TOTAL (and ALPHA with four channels).
void prepareHistogram(int range, uint32_t channelCount, QVector<double>& xValues,
                      QMap<int, QVector<double>>& histograms);

// Counts the samples of `image` into the prepared bins; samples beyond the
// last bin are dropped. Returns the largest count of the channels counted.
int countHistogram(const QImage& image, uint32_t channelCount, uint32_t pixelFormat,
                   QMap<int, QVector<double>>& histograms);

} // namespace PlotComputation
