/*
 * Checks that switching a tone effect off leaves both the audio and its internal state alone, and
 * that running it in two slots matches running it twice. A table describes each effect by its
 * parameter range, its settings and a function that copies its state out of the rack as a flat
 * list of doubles. Both tests loop over that table, so an effect added there gets both checks.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "effects/effect_test_support.h"

namespace Tolvane {
namespace {

using namespace EffectTest;

// The rack's tone effects with the first and last parameter id ("On" first) and settings that
// make them audible.
struct ToneEffect {
    const char* name;
    FxType type;
    int32_t firstId;
    int32_t lastId;
    ParamSet settings;
    // Only what this snapshot lists is covered by the check for unchanged state.
    std::function<std::vector<double>(const EffectRack&)> state;
};

// Includes the coefficients, so a filter redesigned while switched off is noticed even if its
// history stays the same.
std::vector<double> biquadState(const Biquad& b)
{
    return {b.b0, b.b1, b.b2, b.a1, b.a2, b.z1[0], b.z1[1], b.z2[0], b.z2[1]};
}

std::vector<double> concat(std::vector<std::vector<double>> parts)
{
    std::vector<double> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Built on the first call and kept for the rest of the run, so the returned reference stays valid.
const std::vector<ToneEffect>& toneEffects()
{
    static const std::vector<ToneEffect> effects = {
        {"Distortion",
         FxType::kDistortion,
         106,
         110,
         {{106, 1}, {107, 3}, {108, 12}, {109, 2500}},
         [](const EffectRack& r) {
             return concat(
                 {biquadState(r.distortionTone), {r.distortionLastTone, r.distortionPrevIn[0], r.distortionPrevIn[1]}});
         }},
        {"Bitcrusher",
         FxType::kBitcrusher,
         111,
         114,
         {{111, 1}, {112, 5}, {113, 3.3}, {114, 0.8}},
         [](const EffectRack& r) {
             return std::vector<double>{r.crushCounter, r.crushHold[0], r.crushHold[1]};
         }},
        {"EQ",
         FxType::kEq,
         115,
         122,
         {{115, 1}, {116, 8}, {118, -6}, {121, 5}},
         [](const EffectRack& r) {
             std::vector<double> cache(std::begin(r.eqCache), std::end(r.eqCache));
             return concat({biquadState(r.eqLow), biquadState(r.eqMid), biquadState(r.eqHigh), cache});
         }},
        {"Filter",
         FxType::kFilter,
         123,
         127,
         {{123, 1}, {124, 2}, {125, 900}, {126, 0.6}},
         [](const EffectRack& r) {
             return concat({biquadState(r.fxFilter), {r.fxFilterLastType, r.fxFilterLastCutoff, r.fxFilterLastQ}});
         }},
    };
    return effects;
}

TEST(ToneRack, SwitchedOffLeavesAudioAndStateAndResumesFromThere)
{
    const double fs = 44100.0;
    const Stereo warm = makeProgramme(700, fs, 61);
    const Stereo skipped = makeProgramme(700, fs, 62);
    const Stereo after = makeProgramme(700, fs, 63);
    for (const ToneEffect& effect : toneEffects()) {
        // Each of these must count as off, including NaN, for which every ordered comparison is
        // false.
        for (double off : {0.49, 0.0, -1.0, double(NAN)}) {
            SCOPED_TRACE(testing::Message() << effect.name << ", On " << off);
            FxParamValues values;
            setParams(values, effect.firstId, effect.lastId, effect.settings);
            auto rack = makeRack(fs);
            auto straight = makeRack(fs);
            // Takes the signal by value to keep the shared inputs intact, but sees values by
            // reference, so later changes of the switch take effect.
            auto run = [&](EffectRack& r, Stereo s) {
                r.process(effect.type, s.left.data(), s.right.data(), int32_t(s.size()), values);
                return s;
            };
            // Both racks first build up the same history; from a blank state, an effect that
            // cleared itself when switched off could go unnoticed.
            run(*rack, warm);
            run(*straight, warm);

            const std::vector<double> before = effect.state(*rack);
            values[effect.firstId] = off;
            EXPECT_EQ(run(*rack, skipped), skipped);
            EXPECT_EQ(effect.state(*rack), before);

            values[effect.firstId] = 1.0;
            // The straight rack never received the skipped block, so equal output means the other
            // one resumed from its state after the warm-up.
            EXPECT_EQ(run(*rack, after), run(*straight, after));
        }
    }
}

TEST(ToneRack, TwoSlotsRunTheOneStateTwice)
{
    const double fs = 48000.0;
    const Stereo input = makeProgramme(5000, fs, 64);
    for (const ToneEffect& effect : toneEffects()) {
        SCOPED_TRACE(effect.name);
        const auto [twice, once] = twoSlotsAndOneSlotTwice(
            fs, effect.type,
            [&](FxParamValues& values) { setParams(values, effect.firstId, effect.lastId, effect.settings); }, input);
        EXPECT_EQ(twice, once);
        // Without this, an effect that did nothing would pass the comparison above.
        EXPECT_NE(twice, input);
    }
}

} // namespace
} // namespace Tolvane
