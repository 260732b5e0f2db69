/*
 * Evicts the cached pixmaps with a zero limit, then restores the old one.
 */
#include "widgets/CachedPixmaps.h"

#include <QPixmapCache>

void dropCachedPixmaps()
{
    const int limit = QPixmapCache::cacheLimit();
    QPixmapCache::setCacheLimit(0);
    QPixmapCache::setCacheLimit(limit);
}
