#pragma once

#include <QString>

class QWidget;

// Text handling shared by the program's validating spin boxes.
namespace SpinBoxSupport {

// `text` without every occurrence of `prefix` and `suffix`, whatever their case.
QString stripAffixes(const QString& text, const QString& prefix, const QString& suffix);

// Puts `replacement` in place of the first occurrence of `stripped` (matched
// with case) in `input`, so that prefix and suffix stay where they are. An
// input without a number part becomes prefix, replacement and suffix.
void replaceStripped(QString& input, const QString& stripped, const QString& replacement, const QString& prefix,
                     const QString& suffix);

// Shows the "Invalid Value" balloon with the allowed range just below the
// bottom-left corner of `box`.
void showRangeBalloon(QWidget* box, const QString& minimum, const QString& maximum);

} // namespace SpinBoxSupport
