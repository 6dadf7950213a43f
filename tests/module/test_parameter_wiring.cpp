// Every parameter the controller lists reaches the audio it names, and only that: through the
// loaded module, as a host automates it, each effect parameter changes the output of a chain
// holding its own effect and of no chain holding another, each chain slot changes what runs,
// and Output changes every chain.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "engine/catalogue.h"
#include "module_fixture.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace Tolvane::Test {
namespace {

using Steinberg::Vst::ParamID;

constexpr int32_t kNumEffects = kNumFxTypes - 1; // every entry but Empty
constexpr double kRate = 22050.0;
constexpr int32_t kBlock = 512;
// One second: long enough for the Delay's second echo at its default time.
constexpr int32_t kBlocks = 44;

// The effects in "FX Chain" list order (entry k + 1), by the prefix of their parameters' titles,
// from their descriptors.
std::vector<std::string> titlePrefixes()
{
    std::vector<std::string> prefixes;
    forEachEffectType([&]<typename E>() { prefixes.push_back(std::string(E::kTitlePrefix) + " "); });
    return prefixes;
}

const std::vector<std::string> kTitlePrefixes = titlePrefixes();
static_assert(kNumEffects == std::tuple_size_v<FxEffectList>);

struct Param {
    ParamID id;
    std::string title;
    double defaultNormalized;
    std::optional<int32_t> owner; // index into kTitlePrefixes
};

std::string titleOf(const Steinberg::Vst::ParameterInfo& info)
{
    std::string title;
    for (const Steinberg::Vst::TChar* c = info.title; *c != 0; ++c)
        title.push_back(static_cast<char>(*c));
    return title;
}

std::vector<Param> listedParams()
{
    auto plugin = createPlugin();
    Steinberg::Vst::IEditController* controller = plugin->getController();
    std::vector<Param> params;
    for (int32_t i = 0; i < controller->getParameterCount(); ++i) {
        Steinberg::Vst::ParameterInfo info{};
        EXPECT_EQ(controller->getParameterInfo(i, info), Steinberg::kResultOk);
        Param p{info.id, titleOf(info), info.defaultNormalizedValue, std::nullopt};
        for (int32_t e = 0; e < kNumEffects; ++e) {
            if (p.title.rfind(kTitlePrefixes[e], 0) == 0)
                p.owner = e;
        }
        params.push_back(p);
    }
    return params;
}

// Settings under which every effect is on and each of its parameters is audible when it moves
// from one end of its range to the other: every On switch on, the mixes up, the EQ's bands cut
// and boosted.
std::vector<std::pair<ParamID, double>> audibleBase(const std::vector<Param>& params)
{
    std::vector<std::pair<ParamID, double>> base;
    for (const Param& p : params) {
        if (p.title.ends_with(" On"))
            base.emplace_back(p.id, 1.0);
    }
    for (const int32_t mix : mixSwitchIds())
        base.emplace_back(static_cast<ParamID>(mix), 0.8);
    for (const ParamID gain : {ParamId::kEqLowGain, ParamId::kEqMidGain, ParamId::kEqHighGain})
        base.emplace_back(gain, 0.8);
    return base;
}

using Render = std::vector<float>;

// One second of noise through a fresh instance whose chain holds `effect` (list entry, 0 for
// none) in `slot` alone, after the base settings and `change`.
Render render(int32_t effect, const std::vector<std::pair<ParamID, double>>& base,
              std::optional<std::pair<ParamID, double>> change, int32_t slot = 0)
{
    RunningPlugin running(2, kRate, kBlock);
    Host::ProcessBlock& block = running.block;
    for (int32_t s = 0; s < kNumChainSlots; ++s)
        block.addChange(kFirstChainId + static_cast<ParamID>(s), s == slot ? effect / double(kNumFxTypes - 1) : 0.0);
    for (const auto& [id, value] : base)
        block.addChange(id, value);
    if (change)
        block.addChange(change->first, change->second);
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    Render out;
    out.reserve(static_cast<size_t>(2 * kBlock * kBlocks));
    for (int32_t b = 0; b < kBlocks; ++b) {
        for (int32_t c = 0; c < 2; ++c) {
            for (int32_t i = 0; i < kBlock; ++i)
                block.input(c)[i] = uniform(noise);
        }
        EXPECT_EQ(block.process(*running.plugin->getProcessor(), kBlock), Steinberg::kResultOk);
        for (int32_t c = 0; c < 2; ++c)
            out.insert(out.end(), block.output(c), block.output(c) + kBlock);
    }
    return out;
}

bool same(const Render& a, const Render& b)
{
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// The far end of the range from where the base leaves the parameter.
double farEnd(const Param& p, const std::vector<std::pair<ParamID, double>>& base)
{
    double at = p.defaultNormalized;
    for (const auto& [id, value] : base) {
        if (id == p.id)
            at = value;
    }
    return at >= 0.5 ? 0.0 : 1.0;
}

TEST(ParameterWiring, EachEffectParameterChangesItsOwnEffectAndNoOther)
{
    const std::vector<Param> params = listedParams();
    ASSERT_EQ(params.size(), static_cast<size_t>(kNumExposedParams));
    const auto base = audibleBase(params);
    std::vector<Render> reference;
    for (int32_t e = 0; e < kNumEffects; ++e)
        reference.push_back(render(e + 1, base, std::nullopt));

    int32_t effectParams = 0;
    for (const Param& p : params) {
        if (!p.owner)
            continue;
        ++effectParams;
        const double moved = farEnd(p, base);
        for (int32_t e = 0; e < kNumEffects; ++e) {
            SCOPED_TRACE(testing::Message() << p.title << " at " << moved << " with " << kTitlePrefixes[e] << "alone");
            EXPECT_EQ(!same(render(e + 1, base, std::make_pair(p.id, moved)), reference[static_cast<size_t>(e)]),
                      e == *p.owner);
        }
    }
    // Everything but Output and the thirteen chain slots belongs to an effect.
    EXPECT_EQ(effectParams, kNumExposedParams - 1 - kNumChainSlots);
}

TEST(ParameterWiring, EachChainSlotRunsWhatItSelectsAndOutputScalesEveryChain)
{
    const std::vector<Param> params = listedParams();
    const auto base = audibleBase(params);
    const Render empty = render(0, base, std::nullopt);
    for (int32_t slot = 0; slot < kNumChainSlots; ++slot) {
        for (int32_t e = 0; e < kNumEffects; ++e) {
            SCOPED_TRACE(testing::Message() << kTitlePrefixes[e] << "in slot " << slot + 1);
            EXPECT_FALSE(same(render(e + 1, base, std::nullopt, slot), empty));
        }
    }
    for (int32_t e = 0; e < kNumEffects; ++e) {
        SCOPED_TRACE(kTitlePrefixes[e]);
        const Render at0dB = render(e + 1, base, std::nullopt);
        EXPECT_FALSE(same(render(e + 1, base, std::make_pair(kOutputId, 0.2)), at0dB));
    }
}

} // namespace
} // namespace Tolvane::Test
