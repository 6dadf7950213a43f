// What a host sees before it creates anything: the exported entry points, the factory and
// the two class descriptions.

#include <cstring>
#include <set>

#include "elf_symbols.h"
#include "module_fixture.h"
#include "pluginterfaces/base/ipluginbase.h"

namespace Tolvane::Test {
namespace {

using namespace Steinberg;

TEST(Factory, ModuleExportsOnlyItsEntryPoints)
{
    const std::set<std::string> expected = {"GetPluginFactory", "ModuleEntry", "ModuleExit"};
    EXPECT_EQ(exportedSymbols(TOLVANE_BINARY_PATH), expected);
}

TEST(Factory, AnnouncesTheVendor)
{
    const PFactoryInfo info = tolvaneModule().getFactoryInfo();
    EXPECT_STREQ(info.vendor, "Ostrell Studios");
    EXPECT_STREQ(info.email, "");
    EXPECT_GT(std::strlen(info.url), 0u);
    EXPECT_EQ(info.flags, PFactoryInfo::kUnicode);
}

TEST(Factory, DescribesProcessorThenController)
{
    const auto classes = tolvaneModule().getClasses();
    ASSERT_EQ(classes.size(), 2u);

    // The SDK lays the four words out in Windows (COM) byte order on Windows and in plain
    // big-endian order elsewhere; hosts on each platform build their ids the same way.
#if COM_COMPATIBLE
    const uint8_t processorId[16] = {0x20, 0x4F, 0x04, 0x4B, 0x85, 0x01, 0xA6, 0x48,
                                     0x9C, 0x0C, 0xA9, 0xAA, 0xEA, 0x00, 0xD9, 0x9F};
    const uint8_t controllerId[16] = {0x71, 0x4F, 0x62, 0x47, 0x49, 0xD0, 0x63, 0x41,
                                      0x87, 0x4E, 0x79, 0x46, 0x6E, 0x2B, 0x53, 0x86};
#else
    const uint8_t processorId[16] = {0x4B, 0x04, 0x4F, 0x20, 0x01, 0x85, 0x48, 0xA6,
                                     0x9C, 0x0C, 0xA9, 0xAA, 0xEA, 0x00, 0xD9, 0x9F};
    const uint8_t controllerId[16] = {0x47, 0x62, 0x4F, 0x71, 0xD0, 0x49, 0x41, 0x63,
                                      0x87, 0x4E, 0x79, 0x46, 0x6E, 0x2B, 0x53, 0x86};
#endif
    const auto& processor = classes[0];
    EXPECT_EQ(std::memcmp(processor.cid, processorId, 16), 0);
    EXPECT_EQ(processor.cidText, "4B044F20018548A69C0CA9AAEA00D99F");
    EXPECT_EQ(processor.name, "Tolvane FX");
    EXPECT_EQ(processor.category, "Audio Module Class");
    EXPECT_EQ(processor.subCategories, "Fx");
    EXPECT_EQ(processor.classFlags, 1u);
    EXPECT_EQ(processor.cardinality, PClassInfo::kManyInstances);
    EXPECT_EQ(processor.vendor, "");
    EXPECT_EQ(processor.version, "1.0");
    EXPECT_EQ(processor.sdkVersion, "VST 3.8.1");

    const auto& controller = classes[1];
    EXPECT_EQ(std::memcmp(controller.cid, controllerId, 16), 0);
    EXPECT_EQ(controller.cidText, "47624F71D0494163874E79466E2B5386");
    EXPECT_EQ(controller.name, "Tolvane FX Controller");
    EXPECT_EQ(controller.category, "Component Controller Class");
    EXPECT_EQ(controller.subCategories, "");
    EXPECT_EQ(controller.classFlags, 0u);
    EXPECT_EQ(controller.cardinality, PClassInfo::kManyInstances);
    EXPECT_EQ(controller.sdkVersion, "VST 3.8.1");
}

TEST(Factory, UnicodeInfoAndBadRequests)
{
    IPluginFactory* factory = tolvaneModule().getFactory();
    FUnknownPtr<IPluginFactory3> factory3(factory);
    ASSERT_TRUE(factory3);
    PClassInfoW info;
    ASSERT_EQ(factory3->getClassInfoUnicode(0, &info), kResultOk);
    EXPECT_EQ(info.name[0], u'T');
    EXPECT_EQ(factory3->getClassInfoUnicode(2, &info), kInvalidArgument);
    PClassInfo2 info2;
    EXPECT_EQ(factory3->getClassInfo2(-1, &info2), kInvalidArgument);

    // An unknown class id or interface creates nothing.
    void* object = reinterpret_cast<void*>(1);
    TUID unknown = {};
    EXPECT_NE(factory->createInstance(unknown, FUnknown::iid, &object), kResultOk);
    EXPECT_EQ(object, nullptr);
    const auto classes = tolvaneModule().getClasses();
    EXPECT_NE(factory->createInstance(classes[0].cid, IPluginFactory::iid, &object), kResultOk);
    EXPECT_EQ(object, nullptr);
}

} // namespace
} // namespace Tolvane::Test
