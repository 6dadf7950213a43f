// `tolvane plot`: the measured numbers behind the pictures (through OUT.csv), the pictures'
// files, and its refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "cli_runner.h"
#include "params/fx_type.h"

namespace Tolvane::Test {
namespace {

namespace fs = std::filesystem;

struct Point {
    double x, y;
};
using Curves = std::map<std::string, std::vector<Point>>;

class Plot : public testing::Test {
  protected:
    // Measures with the given options and reads the CSV's curves.
    Curves measure(const std::string& options)
    {
        const fs::path csv = scratch.path / "numbers.csv";
        const CliResult result = runCli("plot " + shellQuoted(csv) + " --quiet " + options);
        EXPECT_EQ(result.status, 0) << result.output;
        Curves curves;
        std::ifstream file(csv);
        std::string line;
        std::getline(file, line);
        EXPECT_EQ(line, "curve,x,y");
        while (std::getline(file, line)) {
            std::stringstream row(line);
            std::string name, x, y;
            std::getline(row, name, ',');
            std::getline(row, x, ',');
            std::getline(row, y, ',');
            curves[name].push_back({std::stod(x), std::stod(y)});
        }
        return curves;
    }

    ScratchFolder scratch{"tolvane-plot"};
};

// The response point nearest to a frequency (points are 1/24 octave apart).
double gainAt(const std::vector<Point>& response, double hz)
{
    const Point* best = &response.front();
    for (const Point& p : response)
        if (std::fabs(std::log(p.x / hz)) < std::fabs(std::log(best->x / hz)))
            best = &p;
    EXPECT_LT(std::fabs(std::log2(best->x / hz)), 1.0 / 48.0 + 1e-9);
    return best->y;
}

std::string emptyChain()
{
    std::string options;
    for (int slot = 1; slot <= kNumChainSlots; ++slot)
        options += " --set \"FX Chain " + std::to_string(slot) + "=Empty\"";
    return options;
}

TEST_F(Plot, AnEmptyChainIsFlatAndItsTransferCurveTheIdentity)
{
    const Curves curves = measure(emptyChain());
    ASSERT_EQ(curves.at("response").size(), 241u);
    EXPECT_NEAR(curves.at("response").front().x, 20.0, 1e-9);
    EXPECT_NEAR(curves.at("response").back().x, 20000.0, 1e-6);
    for (const Point& p : curves.at("response"))
        EXPECT_NEAR(p.y, 0.0, 0.01) << p.x << " Hz";
    ASSERT_EQ(curves.at("transfer").size(), 61u);
    for (const Point& p : curves.at("transfer")) {
        EXPECT_NEAR(p.y, p.x, 0.01);
    }
    EXPECT_NEAR(curves.at("transfer").front().x, -60.0, 0.01);
    EXPECT_NEAR(curves.at("transfer").back().x, 0.0, 0.01);
    // The impulse (at -12 dBFS) comes out in the first window and nothing after it.
    const auto& decay = curves.at("decay");
    EXPECT_NEAR(decay.front().y, -12.0 - 10.0 * std::log10(480.0), 0.01);
    for (size_t i = 1; i < decay.size(); ++i)
        EXPECT_EQ(decay[i].y, -150.0) << decay[i].x << " s";
    // Nothing decays, so there is no reverberation time and no fitted line.
    EXPECT_EQ(curves.count("reverberation"), 0u);
    EXPECT_EQ(curves.count("fit"), 0u);
}

TEST_F(Plot, ReverbTimeIsMeasuredForAnySize)
{
    struct Case {
        const char* name;
        std::string options;
        double lowest, highest; // seconds
    };
    const Case cases[] = {
        // At Mix 12 % the dry impulse holds the integral's first 5 dB: the decay is read after it.
        {"Big Hall", "--preset \"Space - Big Hall\"", 3.5, 5.0},
        // Longer than the plug-in's announced tail: the decay is followed until it has fallen.
        {"Size 100 %", "--set \"Reverb Size=100%\" --set \"Reverb Mix=30%\"", 6.0, 20.0},
        {"Small Room", "--preset \"Space - Small Room\"", 0.2, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Curves curves = measure(c.options);
        ASSERT_EQ(curves.count("reverberation"), 1u);
        ASSERT_EQ(curves.at("fit").size(), 2u);
        const Point rt = curves.at("reverberation").front();
        const Point start = curves.at("fit").front(), end = curves.at("fit").back();
        EXPECT_GT(rt.x, c.lowest);
        EXPECT_LT(rt.x, c.highest);
        EXPECT_EQ(rt.y, -35.0) << "a digital reverb has no noise floor: T30";
        // The fitted line falls 60 dB in the time given, and lies on the 10 ms RMS curve: a
        // straight line fitted to that curve over the fit's second half (past the direct sound
        // and the reverb's build-up) has the same slope within 10 % and meets it within 3 dB.
        EXPECT_NEAR((start.y - end.y) / (end.x - start.x), 60.0 / rt.x, 60.0 / rt.x * 0.01);
        double n = 0, sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (const Point& p : curves.at("decay"))
            if (p.x >= (start.x + end.x) / 2.0 && p.x <= end.x) {
                n += 1;
                sx += p.x;
                sy += p.y;
                sxx += p.x * p.x;
                sxy += p.x * p.y;
            }
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        EXPECT_NEAR(-60.0 / slope, rt.x, 0.1 * rt.x);
        EXPECT_NEAR((sy - slope * sx) / n + slope * end.x, end.y, 3.0);
        // The decay is followed well past the fit.
        EXPECT_GT(curves.at("decay").back().x, end.x + rt.x / 4.0);
    }
}

TEST_F(Plot, SettingsHoldFromTheFirstSample)
{
    struct Case {
        const char* name;
        std::string options;
        std::vector<std::pair<double, double>> gains; // Hz, dB
        double tolerance;
    };
    const Case cases[] = {
        // The EQ's low shelf lifts what lies well below its corner and leaves the top alone.
        {"low shelf",
         "--set \"EQ On=On\" --set \"EQ Low Gain=6 dB\" --set \"EQ Low Freq=120 Hz\"",
         {{30.0, 6.0}, {5000.0, 0.0}},
         0.1},
        // The Output gain glides; measured after it has settled it is flat at its setting.
        {"output", emptyChain() + " --set \"Output=-6 dB\"", {{20.0, -6.0}, {1000.0, -6.0}, {20000.0, -6.0}}, 0.01},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Curves curves = measure(c.options);
        for (const auto& [hz, db] : c.gains)
            EXPECT_NEAR(gainAt(curves.at("response"), hz), db, c.tolerance) << hz << " Hz";
    }

    // The delay time glides too: the first echo arrives at the set 200 ms, not at the 375 ms
    // it starts from, and the repeats decay.
    const Curves delay = measure(emptyChain() + " --set \"FX Chain 1=Delay\" --set \"Delay Time=200 ms\"" +
                                 " --set \"Delay Mix=50%\" --set \"Delay Feedback=50%\"");
    const auto levelAt = [&](double seconds) {
        for (const Point& p : delay.at("decay"))
            if (std::fabs(p.x - seconds) < 0.005 + 1e-9)
                return p.y;
        ADD_FAILURE() << "no window at " << seconds << " s";
        return 0.0;
    };
    EXPECT_GT(levelAt(0.205), levelAt(0.105) + 60.0);
    EXPECT_GT(levelAt(0.405), levelAt(0.305) + 60.0);
    EXPECT_LT(levelAt(0.405), levelAt(0.205));
    EXPECT_LT(levelAt(0.375), -140.0); // nothing at the 375 ms it would glide from
}

TEST_F(Plot, ADriveStageBendsTheTransferCurve)
{
    const Curves curves = measure(emptyChain() + " --set \"FX Chain 1=Distortion\" --set \"Distortion On=On\"" +
                                  " --set \"Distortion Type=Hard clip\" --set \"Distortion Drive=20.0x\"");
    const auto& transfer = curves.at("transfer");
    ASSERT_EQ(transfer.size(), 61u);
    const double quiet = transfer[10].y; // -50 dBFS in
    const double loud = transfer[60].y;  // 0 dBFS in
    EXPECT_LT(loud - quiet, 35.0) << "50 dB more input must come out compressed";
    EXPECT_LT(loud, 0.5);
}

TEST_F(Plot, WritesPicturesAndRenderPlots)
{
    const fs::path png = scratch.path / "chain.png";
    const fs::path svg = scratch.path / "chain.svg";
    ASSERT_EQ(runCli("plot " + shellQuoted(png) + " --preset \"Space - Small Room\" --level -18 --quiet").status, 0);
    ASSERT_EQ(runCli("plot " + shellQuoted(svg) + " --set \"Reverb Mix=30%\" --quiet").status, 0);
    std::ifstream pngFile(png, std::ios::binary);
    std::string signature(8, '\0');
    pngFile.read(signature.data(), 8);
    EXPECT_EQ(signature, "\x89PNG\r\n\x1a\n");
    std::ifstream svgFile(svg);
    const std::string svgText((std::istreambuf_iterator<char>(svgFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(svgText.find("<svg"), std::string::npos);

    const fs::path in = scratch.path / "in.wav";
    const fs::path picture = scratch.path / "render.png";
    ASSERT_EQ(runCli("demo " + shellQuoted(in) + " --quiet").status, 0);
    const CliResult render = runCli("render " + shellQuoted(in) + " " + shellQuoted(scratch.path / "out.wav") +
                                    " --quiet --set \"Reverb Mix=30%\" --plot " + shellQuoted(picture));
    ASSERT_EQ(render.status, 0) << render.output;
    EXPECT_GT(fs::file_size(picture), 10000u);
    // A picture it could not write is refused before anything is rendered.
    const CliResult refused = runCli("render " + shellQuoted(in) + " " + shellQuoted(scratch.path / "none.wav") +
                                     " --plot " + shellQuoted(scratch.path / "render.txt"));
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.output.find("--plot writes .png or .svg files"), std::string::npos) << refused.output;
    EXPECT_FALSE(fs::exists(scratch.path / "none.wav"));
    for (const auto& entry : fs::directory_iterator(scratch.path))
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos) << entry.path();
}

// A blend of an effect's processed bands with the dry signal never notches: at every amount its
// response stays within the span of the fully dry and the fully wet responses. (Blended with the
// raw input, the crossovers' phase shift cancelled up to 26 dB around each split.)
TEST_F(Plot, BlendsStayBetweenTheirDryAndWetResponses)
{
    struct Blend {
        const char* name;
        std::string chain;  // the effect alone, with its settings
        std::string amount; // the title of its blend
    };
    const std::string heat = emptyChain() + " --set \"FX Chain 1=Heat\"";
    const std::string ott = emptyChain() + " --set \"FX Chain 1=OTT\" --set \"OTT On=On\"";
    const std::string driveOne = " --set \"Heat Low Drive=1\" --set \"Heat Mid Drive=1\" --set \"Heat High Drive=1\"";
    const Blend blends[] = {
        {"Heat at drive 1x", heat + driveOne, "Heat Mix"},
        {"Heat at its defaults", heat, "Heat Mix"},
        {"OTT at its defaults", ott, "OTT Depth"},
    };
    for (const Blend& blend : blends) {
        SCOPED_TRACE(blend.name);
        auto response = [&](int percent) {
            return measure("--level -30" + blend.chain + " --set \"" + blend.amount + "=" + std::to_string(percent) +
                           "%\"")
                .at("response");
        };
        const std::vector<Point> dry = response(0);
        const std::vector<Point> wet = response(100);
        for (int percent : {10, 25, 50, 75, 90}) {
            SCOPED_TRACE(std::to_string(percent) + " %");
            const std::vector<Point> mixed = response(percent);
            ASSERT_EQ(mixed.size(), dry.size());
            for (size_t i = 0; i < mixed.size(); ++i) {
                if (mixed[i].x < 30.0 || mixed[i].x > 16000.0)
                    continue;
                const double low = std::min(dry[i].y, wet[i].y) - 1.0;
                const double high = std::max(dry[i].y, wet[i].y) + 1.0;
                EXPECT_GE(mixed[i].y, low) << mixed[i].x << " Hz";
                EXPECT_LE(mixed[i].y, high) << mixed[i].x << " Hz";
            }
        }
    }
}

TEST_F(Plot, RefusalsAreClearAndLeaveNoFile)
{
    struct Case {
        std::string arguments;
        int status;
        std::string message;
        std::string file; // must not exist afterwards
    };
    const fs::path out = scratch.path / "out.png";
    const Case cases[] = {
        {"plot " + shellQuoted(out) + " --level -inf", 2, "--level takes the test signal's peak in dBFS", "out.png"},
        {"plot " + shellQuoted(out) + " --level 3", 2, "--level takes the test signal's peak in dBFS", "out.png"},
        {"plot " + shellQuoted(scratch.path / "out.txt"), 1, "plot writes .png, .svg or .csv files", "out.txt"},
        {"plot " + shellQuoted(scratch.path / "missing" / "out.png"), 1, "cannot write", "missing"},
        {"plot " + shellQuoted(out) + " --set \"Delay Tiem=3 ms\"", 2, "unknown parameter 'Delay Tiem'", "out.png"},
        {"plot", 2, "plot needs OUT.png, OUT.svg or OUT.csv", "out.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        const CliResult result = runCli(c.arguments);
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_NE(result.output.find(c.message), std::string::npos) << result.output;
        EXPECT_FALSE(fs::exists(scratch.path / c.file));
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(scratch.path), fs::directory_iterator()), 0);
}

} // namespace
} // namespace Tolvane::Test
