// Kinds General and Sarna and the static-target reference are not built yet.
#include "Shading.h"

namespace refgen {

int CShading::createShadingDataDef(refImageDataDll*, shadingRefDataDll*, const char*) { return -1; }
int CShading::createShadingDataSarna(refImageDataDll*, shadingRefDataDll*, const char*) { return -1; }
int CShading::createShadingCmdDef(refImageDataDll*, shadingRefDataDll*, const char*, const char*, char*) { return -1; }
int CShading::createShadingCmdSarna(refImageDataDll*, shadingRefDataDll*, const char*, const char*, char*) { return -1; }
int CShading::createShadingStaticTarget(refImageDataDll*, shadingRefDataDll*) { return -1; }

}  // namespace refgen
