// Dropping the cached pixmaps: what the style and the icons cached is gone,
// and the cache goes on caching within the limit it had.
#include "widgets/CachedPixmaps.h"

#include <QPixmap>
#include <QPixmapCache>

#include <gtest/gtest.h>

TEST(CachedPixmaps, DroppingEmptiesTheCacheAndKeepsItsLimit)
{
    const int limit = QPixmapCache::cacheLimit();
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    ASSERT_TRUE(QPixmapCache::insert("combobox-0-1-42-16x16", picture));
    const QPixmapCache::Key key = QPixmapCache::insert(picture);

    dropCachedPixmaps();

    QPixmap found;
    EXPECT_FALSE(QPixmapCache::find("combobox-0-1-42-16x16", &found));
    EXPECT_FALSE(QPixmapCache::find(key, &found));
    EXPECT_EQ(QPixmapCache::cacheLimit(), limit);
    // Pixmaps cached afterwards stay.
    ASSERT_TRUE(QPixmapCache::insert("combobox-0-1-43-16x16", picture));
    EXPECT_TRUE(QPixmapCache::find("combobox-0-1-43-16x16", &found));
    EXPECT_EQ(found.size(), QSize(16, 16));
}
