/*
 * Registers four SDK types under their qualified names, by which queued connections look up signal
 * arguments.
 */
#include "dialogs/discoveryMetaTypes.h"

void registerDiscoveryMetaTypes()
{
    qRegisterMetaType<KYR::kyrDiscoveryInfo>("KYR::kyrDiscoveryInfo");
    qRegisterMetaType<KYR::kyrDataStreamInfo>("KYR::kyrDataStreamInfo");
    qRegisterMetaType<KYR::kyrErr>("KYR::kyrErr");
    qRegisterMetaType<KYR::kyrDeviceInfo>("KYR::kyrDeviceInfo");
}
