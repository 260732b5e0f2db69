#pragma once

#include <QPixmap>
#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

// A speech-bubble tool-tip window with a title, a message, an optional icon
// and an arrow that points at a screen position. At most one balloon is on
// screen at a time; it goes away at the next mouse press anywhere in the
// program, at the next showBalloon() or at hideBalloon().
class BalloonTip : public QWidget
{
    Q_OBJECT

public:
    // Removes the balloon on screen, then shows a new one at `position`
    // unless both title and message are empty.
    static void showBalloon(QSystemTrayIcon::MessageIcon icon, const QString& title, const QString& message,
                            const QPoint& position, bool showArrow);
    static void hideBalloon();
    // Whether a balloon is on screen.
    static bool isVisible();

    BalloonTip(QSystemTrayIcon::MessageIcon icon, const QString& title, const QString& message);
    ~BalloonTip() override;

    // Shapes the balloon for `position`, moves it there and shows it.
    void balloon(const QPoint& position, bool showArrow);
    // Closes this balloon, which deletes it.
    void hideTipImmediately();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    static BalloonTip* staticBalloonTip;
    QPixmap m_pixmap;
};
