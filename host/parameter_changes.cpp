/*
 * Holds the automation points for one processing block in storage set aside by the constructors.
 * The writer asks ParameterChanges for a parameter's queue by id and adds points to it; the reader
 * then walks the queues in use, and their points, by index. Clearing only resets the count of used
 * queues: a queue's old points go when addParameterData next hands it to an id.
 */
#include "parameter_changes.h"

namespace Tolvane::Host {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The limit has its own field because reserve may set aside more than asked. A size of zero or
// less becomes 1.
ParamValueQueue::ParamValueQueue(int32_t maxPoints) : capacity(static_cast<size_t>(maxPoints > 0 ? maxPoints : 1))
{
    points.reserve(capacity);
}

void ParamValueQueue::reset(ParamID id)
{
    paramId = id;
    points.clear();
}

int32 PLUGIN_API ParamValueQueue::getPointCount()
{
    return static_cast<int32>(points.size());
}

tresult PLUGIN_API ParamValueQueue::getPoint(int32 index, int32& sampleOffset, ParamValue& value)
{
    if (index < 0 || index >= static_cast<int32>(points.size()))
        return kResultFalse;
    sampleOffset = points[static_cast<size_t>(index)].sampleOffset;
    value = points[static_cast<size_t>(index)].value;
    return kResultOk;
}

tresult PLUGIN_API ParamValueQueue::addPoint(int32 sampleOffset, ParamValue value, int32& index)
{
    // Points stay ordered by offset; a point at an offset already present replaces it.
    size_t i = 0;
    // With points at 0 and 32, offset 16 stops at i = 1 and goes between them. Offset 32 again
    // only changes the value there, which works even in a full queue.
    while (i < points.size() && points[i].sampleOffset < sampleOffset)
        ++i;
    if (i < points.size() && points[i].sampleOffset == sampleOffset) {
        points[i].value = value;
        index = static_cast<int32>(i);
        return kResultOk;
    }
    if (points.size() >= capacity)
        return kResultFalse;
    points.insert(points.begin() + static_cast<std::ptrdiff_t>(i), Point{sampleOffset, value});
    index = static_cast<int32>(i);
    return kResultOk;
}

tresult PLUGIN_API ParamValueQueue::queryInterface(const TUID iid, void** obj)
{
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IParamValueQueue)
    QUERY_INTERFACE(iid, obj, IParamValueQueue::iid, IParamValueQueue)
    *obj = nullptr;
    return kNoInterface;
}

ParameterChanges::ParameterChanges(int32_t maxQueues, int32_t maxPointsPerQueue)
{
    // Reserving first matters: growing the vector would copy the queues, and a copied empty point
    // list does not keep its reserved capacity.
    queues.reserve(static_cast<size_t>(maxQueues > 0 ? maxQueues : 1));
    for (int32_t i = 0; i < maxQueues; ++i)
        queues.emplace_back(maxPointsPerQueue);
}

void ParameterChanges::clear()
{
    used = 0;
}

int32 PLUGIN_API ParameterChanges::getParameterCount()
{
    return used;
}

IParamValueQueue* PLUGIN_API ParameterChanges::getParameterData(int32 index)
{
    if (index < 0 || index >= used)
        return nullptr;
    return &queues[static_cast<size_t>(index)];
}

// An id already in use gets its existing queue back, so its points gather in one place. Returns
// null, with index unchanged, once all queues are taken.
IParamValueQueue* PLUGIN_API ParameterChanges::addParameterData(const ParamID& id, int32& index)
{
    for (int32 i = 0; i < used; ++i) {
        if (queues[static_cast<size_t>(i)].getParameterId() == id) {
            index = i;
            return &queues[static_cast<size_t>(i)];
        }
    }
    if (used >= static_cast<int32>(queues.size()))
        return nullptr;
    index = used;
    ParamValueQueue& queue = queues[static_cast<size_t>(used++)];
    queue.reset(id);
    return &queue;
}

tresult PLUGIN_API ParameterChanges::queryInterface(const TUID iid, void** obj)
{
    QUERY_INTERFACE(iid, obj, FUnknown::iid, IParameterChanges)
    QUERY_INTERFACE(iid, obj, IParameterChanges::iid, IParameterChanges)
    *obj = nullptr;
    return kNoInterface;
}

} // namespace Tolvane::Host
