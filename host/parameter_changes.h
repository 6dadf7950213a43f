#pragma once

// The host side of parameter automation: queues of (sample offset, value) points per
// parameter id. Capacity is reserved up front, so filling and reading them during
// processing allocates nothing.

#include <cstdint>
#include <vector>

#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace Tolvane::Host {

class ParamValueQueue : public Steinberg::Vst::IParamValueQueue {
  public:
    explicit ParamValueQueue(int32_t maxPoints = 64);
    virtual ~ParamValueQueue() = default;

    void reset(Steinberg::Vst::ParamID id);

    Steinberg::Vst::ParamID PLUGIN_API getParameterId() SMTG_OVERRIDE { return paramId; }
    Steinberg::int32 PLUGIN_API getPointCount() SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API getPoint(Steinberg::int32 index, Steinberg::int32& sampleOffset,
                                           Steinberg::Vst::ParamValue& value) SMTG_OVERRIDE;
    Steinberg::tresult PLUGIN_API addPoint(Steinberg::int32 sampleOffset, Steinberg::Vst::ParamValue value,
                                           Steinberg::int32& index) SMTG_OVERRIDE;

    // Lives inside its ParameterChanges: reference counting is not used.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

  private:
    struct Point {
        Steinberg::int32 sampleOffset;
        Steinberg::Vst::ParamValue value;
    };
    Steinberg::Vst::ParamID paramId = 0;
    std::vector<Point> points;
    size_t capacity;
};

class ParameterChanges : public Steinberg::Vst::IParameterChanges {
  public:
    explicit ParameterChanges(int32_t maxQueues = 128, int32_t maxPointsPerQueue = 64);
    virtual ~ParameterChanges() = default;

    // Empties every queue; the reserved memory stays.
    void clear();

    Steinberg::int32 PLUGIN_API getParameterCount() SMTG_OVERRIDE;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData(Steinberg::int32 index) SMTG_OVERRIDE;
    Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData(const Steinberg::Vst::ParamID& id,
                                                                  Steinberg::int32& index) SMTG_OVERRIDE;

    // Owned by the host object that holds it: reference counting is not used.
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) SMTG_OVERRIDE;
    Steinberg::uint32 PLUGIN_API addRef() SMTG_OVERRIDE { return 1; }
    Steinberg::uint32 PLUGIN_API release() SMTG_OVERRIDE { return 1; }

  private:
    std::vector<ParamValueQueue> queues;
    int32_t used = 0;
};

} // namespace Tolvane::Host
