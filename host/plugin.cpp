/*
 * Runs a VST 3 effect the way a host does. Plugin::create picks a class, creates and initialises
 * the component, finds its processor and controller, and connects component and controller when
 * they are separate objects; setChannels and setup come next, then start, and the destructor takes
 * it all down in reverse. State travels as bytes through memory streams, to the component first
 * and then to a separate controller. ProcessBlock holds the audio buffers, parameter queues and
 * transport that a process call needs, and moves the time on after each block.
 */
#include "plugin.h"

#include <cstring>

#include "pluginterfaces/vst/ivstmessage.h"
#include "public.sdk/source/common/memorystream.h"

namespace Tolvane::Host {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// A successful queryInterface adds a reference, so the caller owns the result and must release it.
// A null object or an unsupported interface gives null.
template <typename Interface> Interface* queryOwned(FUnknown* object)
{
    void* result = nullptr;
    if (object && object->queryInterface(Interface::iid, &result) == kResultOk)
        return static_cast<Interface*>(result);
    return nullptr;
}

bool parseClassId(const std::string& text, TUID cid)
{
    FUID uid;
    if (text.size() != 32 || !uid.fromString(text.c_str()))
        return false;
    uid.toTUID(cid);
    return true;
}

} // namespace

std::unique_ptr<Plugin> Plugin::create(const Module& module, std::string& error, const std::string& classId)
{
    std::unique_ptr<Plugin> plugin(new Plugin);
    bool found = false;
    // Without an id the first audio effect class is taken. With one, classes are matched by id
    // alone, whatever their category, and a malformed id ends in the same error as an unknown one.
    if (classId.empty()) {
        found = module.findClass(kVstAudioEffectClass, plugin->description);
    } else {
        TUID wanted;
        if (parseClassId(classId, wanted)) {
            for (const ClassDescription& description : module.getClasses()) {
                if (FUnknownPrivate::iidEqual(description.cid, wanted)) {
                    plugin->description = description;
                    found = true;
                }
            }
        }
    }
    if (!found) {
        error = "the module offers no audio effect class" + (classId.empty() ? "" : " with id " + classId);
        return nullptr;
    }

    IPluginFactory* factory = module.getFactory();
    if (factory->createInstance(plugin->description.cid, IComponent::iid,
                                reinterpret_cast<void**>(&plugin->component)) != kResultOk ||
        !plugin->component) {
        error = "the module could not create " + plugin->description.name;
        return nullptr;
    }
    if (plugin->component->initialize(hostContextOf(*plugin)) != kResultOk) {
        error = plugin->description.name + " refused to initialise";
        return nullptr;
    }
    plugin->processor = queryOwned<IAudioProcessor>(plugin->component);
    if (!plugin->processor) {
        error = plugin->description.name + " is not an audio processor";
        return nullptr;
    }

    // The controller: the component itself, or the separate class it names.
    plugin->controller = queryOwned<IEditController>(plugin->component);
    // Component and controller are then one object held through two references. The flag keeps it
    // from being terminated twice or given its state twice.
    if (plugin->controller) {
        plugin->controllerIsComponent = true;
    } else {
        TUID controllerId;
        if (plugin->component->getControllerClassId(controllerId) == kResultOk &&
            factory->createInstance(controllerId, IEditController::iid,
                                    reinterpret_cast<void**>(&plugin->controller)) == kResultOk &&
            plugin->controller) {
            // Released and cleared here, so the destructor does not terminate a controller that
            // failed to initialise. The plug-in is still returned, just without a controller.
            if (plugin->controller->initialize(hostContextOf(*plugin)) != kResultOk) {
                plugin->controller->release();
                plugin->controller = nullptr;
            }
        } else {
            plugin->controller = nullptr;
        }
    }

    if (plugin->controller && !plugin->controllerIsComponent) {
        IConnectionPoint* componentPoint = queryOwned<IConnectionPoint>(plugin->component);
        IConnectionPoint* controllerPoint = queryOwned<IConnectionPoint>(plugin->controller);
        if (componentPoint && controllerPoint) {
            componentPoint->connect(controllerPoint);
            controllerPoint->connect(componentPoint);
            plugin->connected = true;
        }
        if (componentPoint)
            componentPoint->release();
        if (controllerPoint)
            controllerPoint->release();
        // The controller starts from the component's state, as in a host.
        std::vector<uint8_t> state;
        // Going through setState hands the component its own bytes back before the controller gets
        // them. Creation does not fail if either step does.
        if (plugin->getState(state))
            plugin->setState(state);
    }
    return plugin;
}

FUnknown* Plugin::hostContextOf(Plugin& plugin)
{
    return static_cast<IHostApplication*>(&plugin.hostContext);
}

// Also runs on a half-built object when create returns early, so members are tested before use.
// The two sides are disconnected while both still exist, and the component, initialised first, is
// terminated last.
Plugin::~Plugin()
{
    stop();
    if (connected) {
        IConnectionPoint* componentPoint = queryOwned<IConnectionPoint>(component);
        IConnectionPoint* controllerPoint = queryOwned<IConnectionPoint>(controller);
        if (componentPoint && controllerPoint) {
            componentPoint->disconnect(controllerPoint);
            controllerPoint->disconnect(componentPoint);
        }
        if (componentPoint)
            componentPoint->release();
        if (controllerPoint)
            controllerPoint->release();
    }
    if (controller) {
        if (!controllerIsComponent)
            controller->terminate();
        controller->release();
    }
    if (processor)
        processor->release();
    if (component) {
        component->terminate();
        component->release();
    }
}

// One channel asks for mono and any other count for stereo, the same on input and output. Call it
// before start(), since VST 3 sets bus arrangements while the component is inactive.
bool Plugin::setChannels(int32_t channels)
{
    SpeakerArrangement arrangement = channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
    SpeakerArrangement input = arrangement;
    SpeakerArrangement output = arrangement;
    return processor->setBusArrangements(&input, 1, &output, 1) == kResultOk;
}

bool Plugin::setup(double sampleRate, int32_t maxBlockSize, int32_t processMode)
{
    ProcessSetup setup{};
    setup.processMode = processMode;
    setup.symbolicSampleSize = kSample32;
    setup.maxSamplesPerBlock = maxBlockSize;
    setup.sampleRate = sampleRate;
    return processor->setupProcessing(setup) == kResultOk;
}

// If setProcessing fails outright, this returns false but active stays set, so stop() or the
// destructor still deactivates the component.
bool Plugin::start()
{
    if (component->setActive(true) != kResultOk)
        return false;
    active = true;
    // Many effects answer kNotImplemented here; that is not a failure.
    const tresult result = processor->setProcessing(true);
    processing = result == kResultOk;
    return result == kResultOk || result == kNotImplemented;
}

// Undoes start in reverse order. Only a setProcessing that answered kResultOk is switched off
// again, and a second call does nothing.
void Plugin::stop()
{
    if (processing)
        processor->setProcessing(false);
    processing = false;
    if (active)
        component->setActive(false);
    active = false;
}

bool Plugin::getState(std::vector<uint8_t>& bytes)
{
    MemoryStream stream;
    if (component->getState(&stream) != kResultOk)
        return false;
    bytes.assign(stream.getData(), stream.getData() + stream.getSize());
    return true;
}

bool Plugin::setState(const std::vector<uint8_t>& bytes)
{
    MemoryStream stream(const_cast<uint8_t*>(bytes.data()), static_cast<TSize>(bytes.size()));
    if (component->setState(&stream) != kResultOk)
        return false;
    // The component has already moved the first stream's read position, so the controller gets a
    // new one over the same bytes. Its answer does not affect the result.
    if (controller && !controllerIsComponent) {
        MemoryStream again(const_cast<uint8_t*>(bytes.data()), static_cast<TSize>(bytes.size()));
        controller->setComponentState(&again);
    }
    return true;
}

ProcessBlock::ProcessBlock(int32_t channelCount, int32_t maxBlock, double sampleRate, int32_t processMode)
    : channels(channelCount), maxBlockSize(maxBlock),
      inputs(static_cast<size_t>(channelCount), std::vector<float>(static_cast<size_t>(maxBlock), 0.0f)),
      outputs(static_cast<size_t>(channelCount), std::vector<float>(static_cast<size_t>(maxBlock), 0.0f)),
      inChanges(256, 128), outChanges(16, 16)
{
    for (auto& channel : inputs)
        inputPointers.push_back(channel.data());
    for (auto& channel : outputs)
        outputPointers.push_back(channel.data());
    // The pointer lists are complete before their data() is taken, since push_back can move them.
    // From here on data points into this object, so its buffers must not be resized and the object
    // must stay where it is.
    inputBus.numChannels = channels;
    inputBus.channelBuffers32 = inputPointers.data();
    outputBus.numChannels = channels;
    outputBus.channelBuffers32 = outputPointers.data();

    context.sampleRate = sampleRate;
    context.tempo = 120.0;
    context.timeSigNumerator = 4;
    context.timeSigDenominator = 4;
    context.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid;

    data.processMode = processMode;
    data.symbolicSampleSize = kSample32;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inputBus;
    data.outputs = &outputBus;
    data.inputParameterChanges = &inChanges;
    data.outputParameterChanges = &outChanges;
    data.processContext = &context;
}

// Changes beyond the queues' limits are dropped without notice: one block takes up to 256 ids and
// 128 different offsets for each. Repeating an id and offset replaces the value.
void ProcessBlock::addChange(ParamID id, double normalized, int32_t sampleOffset)
{
    int32 index = 0;
    if (IParamValueQueue* queue = inChanges.addParameterData(id, index))
        queue->addPoint(sampleOffset, normalized, index);
}

// numSamples must be at most the maxBlock given to the constructor, which is the length of each
// channel buffer.
tresult ProcessBlock::process(IAudioProcessor& processor, int32_t numSamples)
{
    data.numSamples = numSamples;
    inputBus.silenceFlags = 0;
    outputBus.silenceFlags = 0;
    const tresult result = processor.process(data);
    // The time moves on after the call, so the plug-in sees the position of the block's first
    // sample. Clearing the queues makes a change count for one block only, and the plug-in's own
    // output changes are gone once this returns.
    context.projectTimeSamples += numSamples;
    context.continousTimeSamples += numSamples;
    inChanges.clear();
    outChanges.clear();
    return result;
}

} // namespace Tolvane::Host
