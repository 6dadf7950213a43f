#include "controller.h"

#include <new>

#include "engine/catalogue.h"
#include "parameter.h"
#include "state_stream.h"

namespace Tolvane {

using namespace Steinberg;
using namespace Steinberg::Vst;

FUnknown* FxController::createInstance(void* /*context*/)
{
    return static_cast<IEditController*>(new FxController);
}

tresult PLUGIN_API FxController::initialize(FUnknown* context)
{
    const tresult result = EditController::initialize(context);
    if (result != kResultOk)
        return result;
    // The base takes a second initialize with a null context; registering twice would
    // publish every id twice.
    if (parameters.getParameterCount() > 0)
        return kResultFalse;
    try {
        parameters.init(kNumExposedParams);
        for (int32 id : exposedParamIds())
            parameters.addParameter(new FxParameter(paramSpecFor(id)));
    } catch (const std::bad_alloc&) {
        EditController::terminate();
        return kOutOfMemory;
    }
    return kResultOk;
}

tresult PLUGIN_API FxController::setComponentState(IBStream* state)
{
    // Ids this plug-in does not publish are read and skipped.
    return readStateStream(state, [this](int32 id, double value) {
        if (exposedParamIndex(id) >= 0)
            setParamNormalized(static_cast<ParamID>(id), value);
    });
}

tresult PLUGIN_API FxController::getParameterInfo(int32 paramIndex, ParameterInfo& info)
{
    // The base looks the index up with a throwing at(); no exception may reach the host.
    if (paramIndex < 0 || paramIndex >= parameters.getParameterCount())
        return kResultFalse;
    return EditController::getParameterInfo(paramIndex, info);
}

tresult PLUGIN_API FxController::setParamNormalized(ParamID tag, ParamValue value)
{
    Parameter* parameter = getParameterObject(tag);
    if (!parameter)
        return kResultFalse;
    // Clamped to [0, 1]; a value that is not a number reads as 0, as everywhere else.
    parameter->setNormalized(value >= 0.0 ? (value > 1.0 ? 1.0 : value) : 0.0);
    return kResultTrue;
}

} // namespace Tolvane
