/*
 * Keeps a list of class descriptions with their create functions and answers the host's questions
 * about them. Classes enter through registerClass, and a class's position in the list is the index
 * the host passes to the three class info queries, which share entryAt for the range check.
 * createInstance searches by class id instead and hands out the new object through that object's
 * own queryInterface. Nothing is removed from the list, so an index keeps its class while the
 * factory exists.
 */
#include "pluginfactory.h"

#include <cstring>
#include <new>

namespace Steinberg {

IPluginFactory* gPluginFactory = nullptr;

CPluginFactory::CPluginFactory(const PFactoryInfo& info)
    : factoryInfo(info){FUNKNOWN_CTOR}

      CPluginFactory::~CPluginFactory()
{
    // The global may point to another factory, so it is cleared only when it points to this one.
    if (gPluginFactory == this)
        gPluginFactory = nullptr;
    FUNKNOWN_DTOR
}

IMPLEMENT_REFCOUNT(CPluginFactory)

tresult PLUGIN_API CPluginFactory::queryInterface(const TUID _iid, void** obj)
{
    // A query for FUnknown gets the IPluginFactory pointer. A match takes a reference and returns
    // at once, so the null below is reached only for an unlisted id.
    QUERY_INTERFACE(_iid, obj, FUnknown::iid, IPluginFactory)
    QUERY_INTERFACE(_iid, obj, IPluginFactory::iid, IPluginFactory)
    QUERY_INTERFACE(_iid, obj, IPluginFactory2::iid, IPluginFactory2)
    QUERY_INTERFACE(_iid, obj, IPluginFactory3::iid, IPluginFactory3)
    *obj = nullptr;
    return kNoInterface;
}

bool CPluginFactory::registerClass(const PClassInfo2& info, CreateFunction createFunction, void* context)
{
    // Refusing duplicates keeps ids unique, which lets createInstance stop at the first match.
    if (!createFunction || isClassRegistered(FUID::fromTUID(info.cid)))
        return false;
    classes.push_back({info, createFunction, context});
    return true;
}

bool CPluginFactory::isClassRegistered(const FUID& cid) const
{
    for (const ClassEntry& entry : classes)
        if (FUnknownPrivate::iidEqual(entry.info.cid, cid.toTUID()))
            return true;
    return false;
}

const CPluginFactory::ClassEntry* CPluginFactory::entryAt(int32 index) const
{
    if (index < 0 || index >= static_cast<int32>(classes.size()))
        return nullptr;
    return &classes[static_cast<size_t>(index)];
}

tresult PLUGIN_API CPluginFactory::getFactoryInfo(PFactoryInfo* info)
{
    if (!info)
        return kInvalidArgument;
    *info = factoryInfo;
    return kResultOk;
}

int32 PLUGIN_API CPluginFactory::countClasses()
{
    return static_cast<int32>(classes.size());
}

tresult PLUGIN_API CPluginFactory::getClassInfo(int32 index, PClassInfo* info)
{
    const ClassEntry* entry = entryAt(index);
    if (!info)
        return kInvalidArgument;
    if (!entry) {
        *info = PClassInfo();
        return kInvalidArgument;
    }
    // PClassInfo has fewer fields than the stored PClassInfo2, so the shared ones are copied one
    // by one.
    std::memcpy(info->cid, entry->info.cid, sizeof(TUID));
    info->cardinality = entry->info.cardinality;
    std::memcpy(info->category, entry->info.category, sizeof(info->category));
    std::memcpy(info->name, entry->info.name, sizeof(info->name));
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfo2(int32 index, PClassInfo2* info)
{
    const ClassEntry* entry = entryAt(index);
    if (!info)
        return kInvalidArgument;
    if (!entry) {
        *info = PClassInfo2();
        return kInvalidArgument;
    }
    *info = entry->info;
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::getClassInfoUnicode(int32 index, PClassInfoW* info)
{
    const ClassEntry* entry = entryAt(index);
    if (!info)
        return kInvalidArgument;
    if (!entry) {
        *info = PClassInfoW();
        return kInvalidArgument;
    }
    *info = PClassInfoW();
    info->fromAscii(entry->info);
    return kResultOk;
}

tresult PLUGIN_API CPluginFactory::createInstance(FIDString cid, FIDString _iid, void** obj)
{
    if (!obj)
        return kInvalidArgument;
    *obj = nullptr;
    if (!cid || !_iid)
        return kInvalidArgument;
    for (const ClassEntry& entry : classes) {
        if (!FUnknownPrivate::iidEqual(entry.info.cid, cid))
            continue;
        FUnknown* instance = nullptr;
        // No exception may cross into the host, so one thrown during creation is reported as out
        // of memory, whatever its type.
        try {
            instance = entry.createFunction(entry.context);
        } catch (...) {
            return kOutOfMemory;
        }
        if (!instance)
            return kOutOfMemory;
        const tresult result = instance->queryInterface(_iid, obj);
        // A successful query took a reference for the caller, so the creation reference is dropped
        // here. After a failed query this release lets the unwanted object go.
        instance->release();
        if (result != kResultOk)
            *obj = nullptr;
        return result == kResultOk ? kResultOk : kNoInterface;
    }
    return kNoInterface;
}

tresult PLUGIN_API CPluginFactory::setHostContext(FUnknown* /*context*/)
{
    return kNotImplemented;
}

} // namespace Steinberg
