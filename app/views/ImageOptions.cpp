/*
 * Holds a frame-burst switch and a frame count behind a dialog. Handlers connected in the
 * constructor copy each widget change into the members and signal it. A click on the button found
 * by setupConnections loads the members back into the widgets and shows the dialog.
 */
#include "views/ImageOptions.h"

#include "ui_ImageOptions.h"

#include <QPushButton>

namespace QLV {

ImageOptions::ImageOptions(QDialog*) : QDialog(nullptr), m_ui(std::make_unique<Ui_ImageOptions>())
{
    m_ui->setupUi(this);
    hide();
    // Range and value are set before the handlers are connected, so filling in the starting count
    // of 10 emits no framesValueChanged.
    m_ui->sb_frames->setRange(1, 10);
    m_ui->sb_frames->setValue(static_cast<int>(m_frameCount));
    m_ui->sb_frames->setEnabled(m_enabled);
    m_controls = {m_ui->cb_enableFrameburstMode, m_ui->sb_frames};
    connect(
        m_ui->cb_enableFrameburstMode, &QCheckBox::stateChanged, this,
        [this](int state) {
            // The member changes before the signal goes out, so a slot that asks
            // isFrameburstModeEnabled already gets the new state.
            m_enabled = state != 0;
            emit frameburstOptionChanged(m_enabled);
            m_ui->sb_frames->setEnabled(m_enabled);
        },
        Qt::DirectConnection);
    connect(
        m_ui->sb_frames, QOverload<int>::of(&QSpinBox::valueChanged), this,
        [this](int value) {
            if (value < 0 || value > 10) {
                return;
            }
            m_frameCount = value;
            emit framesValueChanged(value);
        },
        Qt::DirectConnection);
}

ImageOptions::~ImageOptions() = default;

QPushButton* ImageOptions::setupConnections(QWidget* widget)
{
    QPushButton* button = widget != nullptr ? widget->findChild<QPushButton*>(QStringLiteral("pb_imageOptions")) : nullptr;
    if (button == nullptr) {
        return nullptr;
    }
    m_button = button;
    connect(
        button, &QPushButton::clicked, this,
        [this] {
            m_ui->sb_frames->setValue(static_cast<int>(m_frameCount));
            m_ui->cb_enableFrameburstMode->setChecked(m_enabled);
            show();
            raise();
            setFocus(Qt::OtherFocusReason);
        },
        Qt::DirectConnection);
    return button;
}

void ImageOptions::enableControls(bool enabled)
{
    for (QWidget* control : m_controls) {
        control->setEnabled(enabled);
    }
}

} // namespace QLV
