// Small helpers shared by the device connection dialogs.
#pragma once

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
