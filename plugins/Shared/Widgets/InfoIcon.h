// A 16 by 16 pixel info sign beside a control that opens a speech balloon
// with a help text while the mouse is over it.
#pragma once

#include <QLabel>
#include <QProxyStyle>
#include <QScopedPointer>
#include <QString>

class BalloonWidget;

// The icons' style: tool tips wake up after 500 ms.
class TooltipHoverStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;

    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override;
};

class InfoIcon : public QLabel {
    Q_OBJECT

public:
    // `annotated` is the widget the balloon points at (also the icon's first
    // parent).
    explicit InfoIcon(QWidget* annotated);
    ~InfoIcon() override;

    // Text of the next balloon; an open balloon keeps its text.
    void setInfoText(const QString& text);
    QString infoText() const { return m_infoText; }
    // The open balloon, null while the mouse is not over the icon.
    BalloonWidget* balloon() const { return m_balloon.data(); }

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_infoText;
    QWidget* m_annotated;
    QScopedPointer<BalloonWidget> m_balloon;
};

// Puts `widget` and a new info icon side by side into a container that takes
// the widget's place in its parent's layout (child layouts searched too). A
// widget outside any layout of its parent keeps its place and gets the icon
// as a child. Returns the icon (null for a null widget).
InfoIcon* placeInfoIconBeside(QWidget* widget);
