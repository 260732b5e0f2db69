/*
 * Two caches that live as long as the process, filled on first request and keyed by resource path
 * or standard pixmap number.
 */
#include "widgets/SharedIcons.h"

#include <QApplication>
#include <QHash>
#include <QString>

const QIcon& sharedIcon(const QString& resource)
{
    static QHash<QString, QIcon> icons;
    auto found = icons.find(resource);
    if (found == icons.end()) {
        found = icons.insert(resource, QIcon(resource));
    }
    return found.value();
}

const QIcon& sharedStandardIcon(QStyle::StandardPixmap kind)
{
    static QHash<int, QIcon> icons;
    auto found = icons.find(static_cast<int>(kind));
    if (found == icons.end()) {
        // Taken from the style in use at the first request; later calls return the same icon.
        found = icons.insert(static_cast<int>(kind), QApplication::style()->standardIcon(kind));
    }
    return found.value();
}
