// Small helpers of the plug-in tabs: the camera's error in a message box,
// info icons beside controls, showing or hiding a control with its
// companion widgets by the availability of a feature, and sizing a small
// per-channel table to its contents.
#pragma once

#include <QString>

#include <string>
#include <vector>

class FeatureManager;
class InfoIcon;
class QTableWidget;
class QWidget;

class Utils {
public:
    // A modal warning box with "DeviceErrorCode" and the current entry of
    // "DeviceErrorMessage", titled "QLV " + caption. Read failures throw
    // before anything is shown.
    static void displayDeviceErrorMessage(FeatureManager& manager, const std::string& caption);
    // A new info icon with `text` right of `widget`, which must sit in a
    // layout of its parent; null for an empty text.
    static InfoIcon* addInfoIconToWidget(QWidget* widget, const QString& text);
    static void showInfoIcon(InfoIcon* icon);
    static void hideInfoIcon(InfoIcon* icon);
    // Hidden widgets give their layout space to the others.
    static void internalHideWidget(QWidget* widget, bool hide);
    static void internalShowWidget(QWidget* widget, bool show);
    // The availability tests throw KYR::NotFoundException for a feature the
    // manager does not know; setInvisibleIfFeatureNotExisting is the form for
    // features that may be absent.
    static void setInvisibleIfFeatureNotAvailable(FeatureManager* manager, const QString& feature, QWidget* widget,
                                                  const std::vector<QWidget*>& companions);
    static void setVisibleIfFeatureAvailable(FeatureManager* manager, const QString& feature, QWidget* widget,
                                             const std::vector<QWidget*>& companions);
    static void updateWidgetVisibility(FeatureManager* manager, const QString& feature, QWidget* widget,
                                       const std::vector<QWidget*>& companions);
    static void setInvisibleIfFeatureNotExisting(FeatureManager* manager, const QString& feature, QWidget* widget,
                                                 const std::vector<QWidget*>& companions);
    // Sizes a per-channel table (a header row of item texts over a row of
    // controls, rows stretched) so that every row and column shows whole,
    // without a scroll bar: columns widen to their contents, the table's
    // minimum size becomes its contents' size and its maximum height no
    // less than that. Run again when the controls' contents change.
    static void fitTableToContents(QTableWidget* table);
};
