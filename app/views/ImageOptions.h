// The image options of one viewer panel: whether the panel keeps the last
// frames of an acquisition in the image buffer, and how many (1 to 10).
// The panel creates it without parent and wires its options button to it
// with setupConnections.
#pragma once

#include <QDialog>
#include <QVector>

#include <cstdint>
#include <memory>

class QPushButton;
class Ui_ImageOptions;

namespace QLV {

class ImageOptions : public QDialog {
    Q_OBJECT

public:
    // The argument is not used: the dialog has no parent.
    explicit ImageOptions(QDialog* parent = nullptr);
    ~ImageOptions() override;

    // Finds the push button "pb_imageOptions" among the descendants of
    // `widget` and opens the dialog on its clicks; null when there is none.
    QPushButton* setupConnections(QWidget* widget);
    bool isFrameburstModeEnabled() const { return m_enabled; }
    void enableControls(bool enabled);
    int64_t frameCount() const { return m_frameCount; }

signals:
    void frameburstOptionChanged(bool enabled);
    void framesValueChanged(int frames);

private:
    int64_t m_frameCount = 10;
    bool m_enabled = false;
    std::unique_ptr<Ui_ImageOptions> m_ui;
    QPushButton* m_button = nullptr;
    QVector<QWidget*> m_controls;
};

} // namespace QLV
