#pragma once

// One plug-in instance driven as a host drives it: component and controller created from the
// factory, connected, initialised, and taken through setup, activation, processing and state.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "module.h"
#include "parameter_changes.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace Tolvane::Host {

class Plugin {
  public:
    // Creates the first audio-effect class of the module (or the class whose id is given as
    // 32 hexadecimal digits), its controller, and initialises and connects both.
    static std::unique_ptr<Plugin> create(const Module& module, std::string& error, const std::string& classId = "");
    ~Plugin(); // deactivates, disconnects, terminates and releases

    Plugin(const Plugin&) = delete;
    Plugin& operator=(const Plugin&) = delete;

    Steinberg::Vst::IComponent* getComponent() const { return component; }
    Steinberg::Vst::IAudioProcessor* getProcessor() const { return processor; }
    // Null for a module without a separate or built-in edit controller.
    Steinberg::Vst::IEditController* getController() const { return controller; }
    const ClassDescription& getDescription() const { return description; }

    // Stereo (2) or mono (1) in and out.
    bool setChannels(int32_t channels);
    bool setup(double sampleRate, int32_t maxBlockSize, int32_t processMode = Steinberg::Vst::kRealtime);
    bool start(); // setActive(true) and setProcessing(true)
    void stop();  // setProcessing(false) and setActive(false)

    // The component's state; `setState` also hands it to the controller, as hosts do.
    bool getState(std::vector<uint8_t>& bytes);
    bool setState(const std::vector<uint8_t>& bytes);

  private:
    Plugin() = default;
    static Steinberg::FUnknown* hostContextOf(Plugin& plugin);

    Steinberg::Vst::HostApplication hostContext;
    ClassDescription description;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IAudioProcessor* processor = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    bool controllerIsComponent = false;
    bool connected = false;
    bool active = false;
    bool processing = false;
};

// A block of audio as a host hands it over: owned channel buffers, one input and one output
// bus, input parameter changes and (always) output parameter changes. Nothing allocates
// between construction and destruction.
class ProcessBlock {
  public:
    ProcessBlock(int32_t channels, int32_t maxBlockSize, double sampleRate,
                 int32_t processMode = Steinberg::Vst::kRealtime);

    int32_t getChannels() const { return channels; }
    int32_t getMaxBlockSize() const { return maxBlockSize; }
    float* input(int32_t channel) { return inputs[static_cast<size_t>(channel)].data(); }
    float* output(int32_t channel) { return outputs[static_cast<size_t>(channel)].data(); }
    ParameterChanges& inputChanges() { return inChanges; }
    ParameterChanges& outputChanges() { return outChanges; }
    // Adds one automation point to the next block.
    void addChange(Steinberg::Vst::ParamID id, double normalized, int32_t sampleOffset = 0);
    // Processes numSamples (at most the maximum block size) from input to output, then
    // empties the parameter queues.
    Steinberg::tresult process(Steinberg::Vst::IAudioProcessor& processor, int32_t numSamples);
    Steinberg::Vst::ProcessData& getData() { return data; }

  private:
    int32_t channels;
    int32_t maxBlockSize;
    std::vector<std::vector<float>> inputs;
    std::vector<std::vector<float>> outputs;
    std::vector<float*> inputPointers;
    std::vector<float*> outputPointers;
    Steinberg::Vst::AudioBusBuffers inputBus{};
    Steinberg::Vst::AudioBusBuffers outputBus{};
    ParameterChanges inChanges;
    ParameterChanges outChanges;
    Steinberg::Vst::ProcessContext context{};
    Steinberg::Vst::ProcessData data;
};

} // namespace Tolvane::Host
