// Small helpers shared by the device connection dialogs.
#pragma once

#include "kyrTypes.h"

#include <QString>

#include <cstddef>
#include <cstring>

// Registers the dialogs' pictures (":/green.xpm", ":/warning.png", ...); the
// dialogs call it before they build their forms.
void initDialogResources();

// A fixed-size text field of an SDK record as UTF-8, read up to its first
// zero and never past the field.
template <std::size_t N>
QString recordText(const char (&field)[N])
{
    return QString::fromUtf8(field, static_cast<int>(::strnlen(field, N)));
}

// Why a producer file could not be loaded or asked, as
// kyrGetTLProducerInfobyFilePath answered `code` with `info`: the reason the
// SDK gave, else the code's short name.
QString producerProblem(KYR::kyrErr code, const KYR::kyrTLProducerInfos& info);
