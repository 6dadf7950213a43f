// A real host's plug-in scanner finds the built module: Ardour's VST 3 scanner, run on the
// bundle as Ardour runs it, with its cache in a folder of our own.

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "module_fixture.h"
#include "run_command.h"
#include "sanitizer_build.h"
#include "temporary_folder.h"

namespace Tolvane::Test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kScanner = "/usr/lib/ardour7/ardour-vst3-scanner";

CommandResult runScanner(const fs::path& cacheHome, const std::string& bundle)
{
    return runCommand("env XDG_CACHE_HOME='" + cacheHome.string() + "' LD_LIBRARY_PATH=/usr/lib/ardour7 timeout 120 " +
                      kScanner + " -f -v '" + bundle + "' 2>&1");
}

// The attributes of the first <VST3Info ...> element of a cache text.
std::map<std::string, std::string> vst3InfoAttributes(const std::string& text)
{
    std::map<std::string, std::string> attributes;
    std::smatch element;
    if (!std::regex_search(text, element, std::regex("<VST3Info ([^>]*)>")))
        return attributes;
    const std::string body = element[1];
    const std::regex attribute("([A-Za-z_-]+)=\"([^\"]*)\"");
    for (auto it = std::sregex_iterator(body.begin(), body.end(), attribute); it != std::sregex_iterator(); ++it)
        attributes[(*it)[1]] = (*it)[2];
    return attributes;
}

TEST(ArdourScanner, FindsTheEffectWithItsVendorAndStereoBuses)
{
    if (!fs::exists(kScanner))
        GTEST_SKIP() << "Ardour's VST 3 scanner is not installed (Debian package ardour)";
    if (kSanitizerBuild)
        GTEST_SKIP() << "a sanitizer-built module cannot load into an uninstrumented host";
    TemporaryFolder cache("tolvane-scan");
    ASSERT_FALSE(cache.path.empty());

    const CommandResult scan = runScanner(cache.path, TOLVANE_BUNDLE_PATH);
    SCOPED_TRACE(scan.output);
    ASSERT_EQ(scan.exitCode, 0);
    EXPECT_NE(scan.output.find("FactoryInfo: 'Ostrell Studios'"), std::string::npos);
    EXPECT_NE(scan.output.find("Found Plugin: Tolvane FX"), std::string::npos);
    // The controller class is seen and passed over, not reported as a failure.
    EXPECT_NE(scan.output.find("Skipping non-effect class: Component Controller Class"), std::string::npos);

    // One cache file for the one bundle, describing the processor class.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(cache.path))
        if (entry.is_regular_file() && entry.path().extension() == ".v3i")
            files.push_back(entry.path());
    ASSERT_EQ(files.size(), 1u);
    std::ifstream file(files[0]);
    std::stringstream text;
    text << file.rdbuf();
    const auto info = vst3InfoAttributes(text.str());
    ASSERT_FALSE(info.empty()) << text.str();
    EXPECT_EQ(info.at("name"), "Tolvane FX");
    EXPECT_EQ(info.at("vendor"), "Ostrell Studios");
    EXPECT_EQ(info.at("uid"), "4B044F20018548A69C0CA9AAEA00D99F");
    EXPECT_EQ(info.at("category"), "Fx");
    EXPECT_EQ(info.at("version"), "1.0");
    EXPECT_EQ(info.at("sdk-version"), "VST 3.8.1");
    EXPECT_EQ(info.at("n_inputs"), "2");
    EXPECT_EQ(info.at("n_outputs"), "2");
    EXPECT_EQ(info.at("n_aux_inputs"), "0");
    EXPECT_EQ(info.at("n_aux_outputs"), "0");
    EXPECT_EQ(info.at("n_midi_inputs"), "0");
    EXPECT_EQ(info.at("n_midi_outputs"), "0");
    // Exactly one plug-in in the bundle.
    EXPECT_EQ(text.str().find("<VST3Info", text.str().find("<VST3Info") + 1), std::string::npos);
}

} // namespace
} // namespace Tolvane::Test
