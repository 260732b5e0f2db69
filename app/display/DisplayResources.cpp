/*
 * Registers the display and dialog resources once, through a static local's first initialisation.
 */
#include "display/DisplayResources.h"

#include "dialogs/dialogSupport.h"

#include <QtGlobal>

static void initDisplayQrc() { Q_INIT_RESOURCE(display); }

void initDisplayResources()
{
    static const bool done = (initDisplayQrc(), initDialogResources(), true);
    Q_UNUSED(done);
}
