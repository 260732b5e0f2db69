/*
 * Finds the number inside a spin box's text, swaps it for a corrected one and reports the allowed
 * range. replaceStripped() searches the input for what stripAffixes() made of it, so both need the
 * same input and affixes.
 */
#include "widgets/SpinBoxSupport.h"

#include "widgets/BalloonTip.h"

#include <QCoreApplication>
#include <QWidget>

namespace SpinBoxSupport {

QString stripAffixes(const QString& text, const QString& prefix, const QString& suffix)
{
    QString stripped = text;
    // The suffix goes first because it may contain the prefix: with "x" and "px", "x5px" gives
    // "5", while the other order would leave "5p".
    if (!suffix.isEmpty())
        stripped.remove(suffix, Qt::CaseInsensitive);
    if (!prefix.isEmpty())
        stripped.remove(prefix, Qt::CaseInsensitive);
    return stripped;
}

void replaceStripped(QString& input, const QString& stripped, const QString& replacement, const QString& prefix,
                     const QString& suffix)
{
    // An empty string would be found at 0, which would put the replacement before the prefix.
    const int at = stripped.isEmpty() ? -1 : input.indexOf(stripped, 0, Qt::CaseSensitive);
    if (at < 0) {
        input = prefix + replacement + suffix;
        return;
    }
    input.replace(at, stripped.size(), replacement);
}

void showRangeBalloon(QWidget* box, const QString& minimum, const QString& maximum)
{
    const QString text = QCoreApplication::translate("SpinBox", "Minimum:%1").arg(minimum)
        + QCoreApplication::translate("SpinBox", " Maximum:%1").arg(maximum);
    QPoint position;
    if (QWidget* parent = box->parentWidget())
        position = parent->mapToGlobal(box->pos() + QPoint(5, box->height()));
    else
        position = box->mapToGlobal(QPoint(5, box->height()));
    BalloonTip::showBalloon(QSystemTrayIcon::Critical, QCoreApplication::translate("SpinBox", "Invalid Value"), text,
                            position, true);
}

} // namespace SpinBoxSupport
