// Contents/Resources/moduleinfo.json, which hosts read instead of loading the module: every
// field equals what the loaded factory reports.

#include <fstream>
#include <nlohmann/json.hpp>

#include "module_fixture.h"
#include "pluginterfaces/base/ipluginbase.h"

namespace Tolvane::Test {
namespace {

using namespace Steinberg;

nlohmann::json readModuleInfo()
{
    std::ifstream file(std::string(TOLVANE_BUNDLE_PATH) + "/Contents/Resources/moduleinfo.json");
    EXPECT_TRUE(file.good()) << "the bundle has no Contents/Resources/moduleinfo.json";
    return nlohmann::json::parse(file, nullptr, /*allow_exceptions=*/false);
}

std::string subCategoriesText(const nlohmann::json& list)
{
    std::string text;
    for (const auto& item : list)
        text += (text.empty() ? "" : "|") + item.get<std::string>();
    return text;
}

TEST(ModuleInfo, EqualsWhatTheLoadedFactoryReports)
{
    const nlohmann::json info = readModuleInfo();
    ASSERT_TRUE(info.is_object()) << "moduleinfo.json is not valid JSON";

    const PFactoryInfo factory = tolvaneModule().getFactoryInfo();
    EXPECT_EQ(info["Name"], "TolvaneFX");
    EXPECT_EQ(info["Version"], "1.0");
    const auto& factoryInfo = info["Factory Info"];
    EXPECT_EQ(factoryInfo["Vendor"], factory.vendor);
    EXPECT_EQ(factoryInfo["URL"], factory.url);
    EXPECT_EQ(factoryInfo["E-Mail"], factory.email);
    EXPECT_EQ(factoryInfo["Flags"]["Unicode"], (factory.flags & PFactoryInfo::kUnicode) != 0);
    EXPECT_EQ(factoryInfo["Flags"]["Classes Discardable"], (factory.flags & PFactoryInfo::kClassesDiscardable) != 0);
    EXPECT_EQ(factoryInfo["Flags"]["Component Non Discardable"],
              (factory.flags & PFactoryInfo::kComponentNonDiscardable) != 0);
    EXPECT_EQ(info["Compatibility"], nlohmann::json::array());

    const auto classes = tolvaneModule().getClasses();
    ASSERT_EQ(info["Classes"].size(), classes.size());
    for (size_t i = 0; i < classes.size(); ++i) {
        SCOPED_TRACE(classes[i].name);
        const auto& entry = info["Classes"][i];
        EXPECT_EQ(entry["CID"], classes[i].cidText);
        EXPECT_EQ(entry["Category"], classes[i].category);
        EXPECT_EQ(entry["Name"], classes[i].name);
        // The classes leave their vendor empty, which means the factory's.
        EXPECT_EQ(classes[i].vendor, "");
        EXPECT_EQ(entry["Vendor"], factory.vendor);
        EXPECT_EQ(entry["Version"], classes[i].version);
        EXPECT_EQ(entry["SDKVersion"], classes[i].sdkVersion);
        EXPECT_EQ(subCategoriesText(entry["Sub Categories"]), classes[i].subCategories);
        EXPECT_EQ(entry["Class Flags"], classes[i].classFlags);
        EXPECT_EQ(entry["Cardinality"], classes[i].cardinality);
    }
    EXPECT_EQ(info["Classes"][0]["Sub Categories"], nlohmann::json::array({"Fx"}));
}

} // namespace
} // namespace Tolvane::Test
