// The pixmaps that the style and the icons left in the process's pixmap
// cache.
#pragma once

// Drops every pixmap of the cache. GUI thread only.
//
// The style keys the pictures of the controls it drew by each control's
// palette; controls under a style sheet have palettes of their own, so the
// pictures of controls that are gone are never drawn again and would stay
// until the cache is full. QPixmapCache::clear() would drop them too, but it
// also stops the cache's timer that forgets the keys of dropped pixmaps: the
// text of every key would then stay until the same key is looked up again,
// some kilobytes for every set of views made and dropped. Shrinking the cache
// to nothing and back drops the pixmaps and leaves that timer running.
void dropCachedPixmaps();
