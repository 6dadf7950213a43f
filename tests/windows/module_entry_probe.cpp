// A test-only module around the real module entry: it exports what the load notification
// recorded, which the plug-in itself keeps to itself.

#include "moduleentry.h"
#include "pluginterfaces/base/fplatform.h"

extern "C" {

SMTG_EXPORT_SYMBOL void* TolvaneProbeModuleHandle()
{
    return Steinberg::moduleHandle();
}

SMTG_EXPORT_SYMBOL const char* TolvaneProbeModuleFolder()
{
    return Steinberg::moduleFolder().c_str();
}

} // extern "C"
