// Icons of the program's resources and of the style, each made once for the
// whole process.
#pragma once

#include <QIcon>
#include <QStyle>

class QString;

// An icon made anew for every view, dialog or paint gives the pixmap cache a
// new key each time it is drawn, and the cache keeps the text of a key after
// it dropped the pixmap until it next forgets such keys (every 30 s at most):
// views made and dropped again and again would leave keys behind each time.
// One icon per resource draws under one key. GUI thread only.
const QIcon& sharedIcon(const QString& resource);

// The style's icon of that kind, for the same reason.
const QIcon& sharedStandardIcon(QStyle::StandardPixmap kind);
