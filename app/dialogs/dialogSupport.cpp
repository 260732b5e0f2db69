/*
 * Registers the dialogs' resources once per process and turns a failed producer query into text
 * for the user.
 */
#include "dialogs/dialogSupport.h"

#include "kyrLibrary.h"

#include <QtGlobal>

// Q_INIT_RESOURCE has to be used outside any namespace.
static void initDialogsQrc() { Q_INIT_RESOURCE(dialogs); }

void initDialogResources()
{
    static const bool done = (initDialogsQrc(), true);
    Q_UNUSED(done);
}

QString producerProblem(KYR::kyrErr code, const KYR::kyrTLProducerInfos& info)
{
    const QString reason = recordText(info.reservedText).trimmed();
    if (!reason.isEmpty())
        return reason;
    char name[512] = {};
    KYR::kyrGetErrorDescription(code, name, sizeof(name));
    return QStringLiteral("%1 (%2)").arg(recordText(name)).arg(static_cast<int>(code));
}
