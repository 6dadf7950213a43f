// The module's class factory: the processor first, its edit controller second.

#include "controller.h"
#include "plugin_ids.h"
#include "pluginfactory.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "processor.h"

using namespace Steinberg;

namespace {

// Fills the record that GetPluginFactory registers for each class; the two classes differ only in
// the arguments, while instance policy and versions are shared.
PClassInfo2 classInfo(const FUID& uid, const char8* category, const char8* name, int32 classFlags,
                      const char8* subCategories)
{
    return PClassInfo2(uid.toTUID(), PClassInfo::kManyInstances, category, name, classFlags, subCategories, "",
                       Tolvane::kPluginVersion, Tolvane::kSdkVersionString);
}

} // namespace

extern "C" SMTG_EXPORT_SYMBOL IPluginFactory* PLUGIN_API GetPluginFactory()
{
    // A later call returns the existing factory with one more reference, so each caller releases
    // its own.
    if (gPluginFactory) {
        gPluginFactory->addRef();
        return gPluginFactory;
    }
    try {
        auto* factory =
            new CPluginFactory(PFactoryInfo(Tolvane::kVendorName, Tolvane::kVendorUrl, "", PFactoryInfo::kUnicode));
        factory->registerClass(
            classInfo(Tolvane::kProcessorUID, kVstAudioEffectClass, Tolvane::kProcessorName, Vst::kDistributable, "Fx"),
            Tolvane::FxProcessor::createInstance);
        factory->registerClass(
            classInfo(Tolvane::kControllerUID, kVstComponentControllerClass, Tolvane::kControllerName, 0, ""),
            Tolvane::FxController::createInstance);
        // Published only after both registrations: an exception before this line leaves the global
        // null, and the next call starts over.
        gPluginFactory = factory;
        return factory;
    } catch (...) {
        // No C++ exception may cross into the host, so a failure becomes null.
        return nullptr;
    }
}
