#include "dialogs/dialogSupport.h"

#include <QtGlobal>

static void initDialogsQrc() { Q_INIT_RESOURCE(dialogs); }

void initDialogResources()
{
    static const bool done = (initDialogsQrc(), true);
    Q_UNUSED(done);
}
