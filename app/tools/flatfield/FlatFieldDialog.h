// The flat-field wizard: leads the user through one set of camera
// calibration data, DSNU (dark signal non-uniformity, lens covered) or PRNU
// (photo response non-uniformity, evenly lit scene). It takes one reference
// image from the camera (a snap on data stream 0) or from a TIFF file, shows
// it with its line profile, lets the user choose (PRNU) the reference band,
// the extrapolation windows, the target value, the outlier suppression and
// the contrast while a preview of the applied reference is recomputed, and
// has the SDK compute the data and upload it into one of the camera's look-up
// tables or save it as a calibration file.
//
// The caller runs it modally:
//     FlatFieldDialog dialog(streamNames, parent, KYR::DSNU, camera, config);
//     dialog.setWindowTitle("Generate DSNU Reference");
//     dialog.exec();
// `camera` may be null (files only); it is not owned and must outlive the
// wizard. While the wizard lives it listens to every frame of data stream 0.
#pragma once

#include "kyrCalibration.h"
#include "object/Frame.h"
#include "object/Module.h"

#include "tools/flatfield/FlatFieldLogic.h"
#include "ui_flatFieldDialog.h"

#include <QDialog>
#include <QFutureWatcher>
#include <QImage>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <atomic>
#include <memory>
#include <mutex>

class CameraQt;
class CentralDisplay;
class CentralViewer;
class ConfigData;
class DataStreamQt;
class QCloseEvent;
class QGroupBox;
class WaitDialog;

class FlatFieldDialog : public QDialog, public Ui::flatFieldDialog {
    Q_OBJECT

public:
    // mode: 1 DSNU, 2 PRNU (KYR::CalibrationMode).
    FlatFieldDialog(const QStringList& streamNames, QWidget* parent, int mode, CameraQt* camera,
                    std::shared_ptr<ConfigData> config);
    ~FlatFieldDialog() override;

    int getCalibrationMode() const { return calibrationMode; }
    // 0 no image yet, 1 an image file, 2 the camera.
    int getImageSource() const { return imageSource; }
    const QImage& getReferenceImage() const { return referenceImage; }
    const KYR::kyrCalibrationParams& getCalibrationParams() const { return calibrationParams; }
    bool isMonoPreview() const { return monoPreview; }
    int getClickState() const { return clickState; }
    double getZoomFactor() const { return zoomFactor; }
    int getWindowWidth() const { return windowWidth; }
    // The overlay windows of the last drawing, (x, y, width, height) each.
    QRect getOverlayWindow(int index) const { return index == 0 ? overlayWindow0 : overlayWindow1; }
    int getOverlayPenWidth() const { return overlayPen; }
    // The reference image with the overlay as last drawn.
    const QImage& getOverlayImage() const { return overlayImage; }
    // The region handed to the line plots by the last area update.
    QRect getPlotRoi() const { return plotRoi; }
    // The last preview image and whether a preview is running.
    const QImage& getPreviewImage() const { return previewImage; }
    bool isPreviewRunning() const { return previewWatcher.isRunning(); }
    // The raw image panel (PRNU only), the other panels by group box.
    CentralDisplay* getImageDisplay() const { return imageDisplay; }
    CentralDisplay* panelOf(QGroupBox* box) const;

    // The preview image from the SDK's values, in the size and format of the
    // reference image.
    static QImage composePreview(const int* values, int valuesPerPixel, int width, int height, QImage::Format format,
                                 bool mono)
    {
        return FlatField::composePreview(values, valuesPerPixel, width, height, format, mono);
    }

signals:
    // A frame has been taken by the stream listener.
    void newReferenceImageRecieved();
    // A preview run has ended and its results are shown.
    void previewFinished();

public slots:
    void grabImage();
    void loadImageFromDisk();
    void onOpenImageClicked();
    void showImageAndLinePlot();
    void onNewReferenceImageRecieved();
    void onActiavateDataToCamera();
    void onSaveRefFileToLocalPc();
    void onTargetValueChanged(int value);
    void setContrastAndBrightness();
    void getReferenceImageForCalculating();

    void showGUIElements4LoadImage(bool show);
    void updateMarkedShadingArea();
    void setSelectionRectangle(int x0, int y0, int w0, int h0, int x1, int y1, int w1, int h1);
    void handleLeftMouseTwoClick();
    // The two-click button: starts or aborts a selection.
    void onTwoClickSelectionClicked();
    // The options button: alternates the band and the extrapolation group.
    void onOptionsClicked();
    // The zoom read-out of the raw image panel changed.
    void onZoomTextChanged(const QString& text);
    // A click at image row `y` (x only tells the (0, 0) non-position apart).
    void handleClickAt(int x, int y);

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The inputs of one preview run, taken on the GUI thread.
    struct PreviewInput {
        KYR::kyrCalibrationParams params{};
        int imageSource = 0;
        int calibrationMode = 0;
        QImage::Format format = QImage::Format_Invalid;
        bool mono = false;
        QString imagePath;
        KYR::kyrHandle device = 0;
        std::shared_ptr<KYR::Frame> frame;
    };
    struct PreviewOutput {
        bool ok = false;
        int maxValue = 0;
        QImage image;
    };
    static PreviewOutput runGetReferenceImageForCalculating(const PreviewInput& in);

    void createDataStreamListener();
    bool openDataStream(DataStreamQt* stream);
    void setupUIInternal();
    QVector<QWidget*> stepGroups() const;
    void fitStepGroup(QWidget* group);
    void fitStepColumnWidth();
    void setupPlots();
    // The raw image panel's mouse releases and zoom read-out (PRNU).
    void connectImageDisplay();
    void adjustWidgetsVectorPosition(QVector<QWidget*>& widgets);
    void restackSteps(bool loadImageShown);
    void onExtrapolationCheckClicked();
    void onContrastCheckChanged(int state);
    void showInPair(QGroupBox* imageBox, QGroupBox* plotBox, const QImage& image);
    void setPlotRois(const QRect& roi);
    void showOverlay(const QImage& image);
    std::shared_ptr<KYR::Frame> takeLastFrame();
    // The reference image of a file chosen with "Load from Disk"; a null
    // image, with the reason in `problem`, when the file cannot be read.
    static QImage readReferenceFile(const QString& path, QString* problem);
    // The event data of a frame as a copy that owns its data; null when there
    // is no frame or its record holds no complete image.
    static std::unique_ptr<KYR::kyrNewBufferEventData> copyFrameData(const std::shared_ptr<KYR::Frame>& frame);
    KYR::kyrHandle deviceHandle() const;
    QString kindName() const;

    int calibrationMode;
    int imageSource = 0;
    CameraQt* camera;
    QStringList streamNames;
    std::shared_ptr<ConfigData> configData;
    QImage referenceImage;
    // The file that the reference image was read from ("Load from Disk").
    QString referenceImagePath;
    // The frame of the stream listener; written on the stream's event thread.
    std::shared_ptr<KYR::Frame> lastFrame;
    std::mutex lastFrameMutex;
    // The frame that the current reference image was made from; preview,
    // upload and save use this one even when newer frames have arrived.
    std::shared_ptr<KYR::Frame> referenceFrame;
    std::shared_ptr<KYR::EventListenerWrapper> streamListener;
    // A notification of the stream listener waits for the GUI thread.
    std::atomic<bool> framePending{false};
    KYR::kyrCalibrationParams calibrationParams{};
    QFutureWatcher<void> previewWatcher;
    QPointer<WaitDialog> waitDialog;
    std::shared_ptr<PreviewOutput> previewResult;
    QImage previewImage;
    bool previewAgain = false;
    bool previewStarting = false;

    CentralDisplay* imageDisplay = nullptr;
    bool monoPreview = false;
    int clickState = 2;
    int firstClickRow = 0;
    int leftWindowStart = 0;
    int rightWindowEnd = 0;
    int windowWidth = 0;
    double zoomFactor = 1.0;
    QRect overlayWindow0;
    QRect overlayWindow1;
    int overlayPen = 5;
    QRect plotRoi;
    QImage overlayImage;
};
