// Guards over every effect of the chain's list, driven by each effect's catalogue rows: extreme
// settings and hostile signals keep every effect finite, feedback at its limit stays bounded over
// a long run, and non-finite samples or out-of-range values never crash or hang an effect, which
// a reset leaves clean again.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "effects/effect_test_support.h"
#include "engine/catalogue.h"
#include "engine/fx_engine.h"
#include "params/fx_type.h"

// Seconds of audio each effect runs per sample rate in the long-run check. A nightly build
// can raise it, e.g. -DTOLVANE_GUARD_SOAK_SECONDS=600.
#ifndef TOLVANE_GUARD_SOAK_SECONDS
#define TOLVANE_GUARD_SOAK_SECONDS 8
#endif

namespace Tolvane {
namespace {

using EffectTest::apply;
using EffectTest::makeEngine;
using EffectTest::ParamSet;

constexpr double kSoakSeconds = TOLVANE_GUARD_SOAK_SECONDS;
constexpr double kRates[] = {44100.0, 48000.0, 96000.0};
// Loud input: noise peaking at +12 dB above full scale.
constexpr float kLoud = 4.0f;
// Largest output the long run may reach. With feedback and size at their limits and the rest
// at defaults, the loudest stable path is the Reverb at size 1: eight combs at a DC gain of
// 1 / (1 - 0.98), fed 0.015 of the two channels' sum and mixed at 3, about 36 times a
// coherent input, so under 150 at +12 dBFS (the Delay at 0.95 feedback gives 21 times). Noise
// adds up less coherently (the run peaks near 32), so 256 has room for rare peaks in a longer
// run, while a loop that runs away grows without limit and crosses it within seconds.
constexpr float kSoakBound = 256.0f;
// Samples per extreme-setting case: several blocks, and past every filter's start-up.
constexpr int32_t kCaseSamples = 8192;

// Every effect of the chain's list with its own parameters, taken from its descriptor.
struct GuardedEffect {
    FxType type;
    const char* name;
    std::vector<int32_t> ids;
};

std::vector<GuardedEffect> guardedEffects()
{
    std::vector<GuardedEffect> effects;
    forEachEffectType([&]<typename E>() {
        GuardedEffect& effect = effects.emplace_back(GuardedEffect{E::kType, E::kChainName, {}});
        for (const FxParamSpec& param : E::kParams)
            effect.ids.push_back(param.id);
    });
    return effects;
}

const std::vector<GuardedEffect> kEffects = guardedEffects();

const std::vector<int32_t>& paramsOf(const GuardedEffect& effect)
{
    return effect.ids;
}

bool isSwitch(const FxParamSpec& param)
{
    return param.valueNames == kOffOnNames;
}

bool isMix(const FxParamSpec& param)
{
    return std::string_view(param.title).ends_with(" Mix");
}

using Setting = ParamSet;

// The effect switched on with its mix at 1 and `pick(param, index)` for every other parameter.
template <typename Pick> Setting settingOf(const std::vector<int32_t>& ids, Pick&& pick)
{
    Setting setting;
    for (size_t k = 0; k < ids.size(); ++k) {
        const FxParamSpec& param = paramSpecFor(ids[k]);
        const double value = isSwitch(param) || isMix(param) ? 1.0 : pick(param, k);
        setting.emplace_back(ids[k], value);
    }
    return setting;
}

// Every parameter at its minimum, at its maximum, alternating both ways, and each value of
// every list (curves, types, stage counts) with the rest at either end.
std::vector<Setting> extremeSettings(const std::vector<int32_t>& ids)
{
    std::vector<Setting> settings = {
        settingOf(ids, [](const FxParamSpec& s, size_t) { return s.minValue; }),
        settingOf(ids, [](const FxParamSpec& s, size_t) { return s.maxValue; }),
        settingOf(ids, [](const FxParamSpec& s, size_t k) { return k % 2 ? s.maxValue : s.minValue; }),
        settingOf(ids, [](const FxParamSpec& s, size_t k) { return k % 2 ? s.minValue : s.maxValue; }),
    };
    for (const int32_t listId : ids) {
        const FxParamSpec& list = paramSpecFor(listId);
        if (list.kind != ParamKind::kList || isSwitch(list))
            continue;
        for (int32_t v = 0; v < list.valueCount; ++v) {
            for (const bool high : {false, true}) {
                settings.push_back(settingOf(ids, [&](const FxParamSpec& s, size_t) {
                    if (s.id == listId)
                        return static_cast<double>(v);
                    return high ? s.maxValue : s.minValue;
                }));
            }
        }
    }
    std::sort(settings.begin(), settings.end());
    settings.erase(std::unique(settings.begin(), settings.end()), settings.end());
    return settings;
}

// Runs a stereo signal through the engine in place, in irregular blocks.
void run(FxEngine& engine, std::vector<float>& left, std::vector<float>& right)
{
    static constexpr int32_t kBlocks[] = {480, 1, 1024, 77, 4096, 256};
    const auto total = static_cast<int32_t>(left.size());
    size_t block = 0;
    for (int32_t offset = 0; offset < total;) {
        const int32_t n = std::min(kBlocks[block++ % std::size(kBlocks)], total - offset);
        engine.process(left.data() + offset, right.data() + offset, n);
        offset += n;
    }
}

struct Signal {
    const char* name;
    std::vector<float> left;
    std::vector<float> right;
};

std::vector<Signal> hostileSignals(double sampleRate, int32_t n)
{
    const auto size = static_cast<size_t>(n);
    std::vector<Signal> signals;
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-kLoud, kLoud);
    Signal loud{"loud noise", std::vector<float>(size), std::vector<float>(size)};
    for (size_t i = 0; i < size; ++i) {
        loud.left[i] = noise(rng);
        loud.right[i] = noise(rng);
    }
    signals.push_back(std::move(loud));
    signals.push_back({"silence", std::vector<float>(size, 0.0f), std::vector<float>(size, 0.0f)});
    signals.push_back({"DC", std::vector<float>(size, 1.0f), std::vector<float>(size, -1.0f)});
    // Full-scale squares: a low one (100 Hz) and the fastest one (alternating samples).
    const auto halfPeriod = static_cast<size_t>(sampleRate / 200.0);
    Signal low{"100 Hz square", std::vector<float>(size), std::vector<float>(size)};
    Signal fast{"Nyquist square", std::vector<float>(size), std::vector<float>(size)};
    for (size_t i = 0; i < size; ++i) {
        low.left[i] = (i / halfPeriod) % 2 ? -1.0f : 1.0f;
        low.right[i] = ((i + halfPeriod / 2) / halfPeriod) % 2 ? -1.0f : 1.0f;
        fast.left[i] = fast.right[i] = i % 2 ? -1.0f : 1.0f;
    }
    signals.push_back(std::move(low));
    signals.push_back(std::move(fast));
    return signals;
}

// Index of the first sample that is not finite, or -1.
int64_t firstNonFinite(const std::vector<float>& x)
{
    const auto it = std::find_if(x.begin(), x.end(), [](float v) { return !std::isfinite(v); });
    return it == x.end() ? -1 : it - x.begin();
}

std::string describe(const Setting& setting)
{
    std::string text;
    for (const auto& [id, value] : setting)
        text += std::string(paramSpecFor(id).shortTitle) + "=" + std::to_string(value) + " ";
    return text;
}

// The table above must cover the catalogue: each effect owns some rows, and every row but
// Output and the chain slots belongs to exactly one effect.
TEST(Guard, EveryEffectParameterIsDriven)
{
    std::vector<int32_t> owned;
    for (const GuardedEffect& effect : kEffects) {
        const std::vector<int32_t> ids = paramsOf(effect);
        EXPECT_FALSE(ids.empty()) << effect.name;
        owned.insert(owned.end(), ids.begin(), ids.end());
    }
    std::sort(owned.begin(), owned.end());
    EXPECT_EQ(std::adjacent_find(owned.begin(), owned.end()), owned.end());
    EXPECT_EQ(owned.size(), static_cast<size_t>(kNumExposedParams - 1 - kNumChainSlots));
}

TEST(Guard, ExtremeSettingsAndHostileSignalsStayFinite)
{
    for (const double rate : kRates) {
        const std::vector<Signal> signals = hostileSignals(rate, kCaseSamples);
        for (const GuardedEffect& effect : kEffects) {
            auto engine = makeEngine(rate, {effect.type});
            for (const Setting& setting : extremeSettings(paramsOf(effect))) {
                apply(engine->values, setting);
                for (const Signal& signal : signals) {
                    engine->reset();
                    std::vector<float> left = signal.left;
                    std::vector<float> right = signal.right;
                    run(*engine, left, right);
                    const int64_t badLeft = firstNonFinite(left);
                    const int64_t badRight = firstNonFinite(right);
                    EXPECT_TRUE(badLeft < 0 && badRight < 0)
                        << effect.name << " at " << rate << " Hz on " << signal.name << ": sample " << badLeft
                        << " (left), " << badRight << " (right) not finite with " << describe(setting);
                }
            }
        }
    }
}

// Feedback and size at their limits (both signs where the feedback is bipolar), the effect on
// at full mix, the rest at defaults, on loud noise for a long run.
TEST(Guard, MaximumFeedbackStaysBoundedOverALongRun)
{
    for (const GuardedEffect& effect : kEffects) {
        const std::vector<int32_t> ids = paramsOf(effect);
        const auto isLoop = [](const FxParamSpec& s) {
            const std::string_view title(s.title);
            return title.find("Feedback") != title.npos || title.find("Size") != title.npos;
        };
        std::vector<Setting> settings = {
            settingOf(ids, [&](const FxParamSpec& s, size_t) { return isLoop(s) ? s.maxValue : s.defaultValue; })};
        if (std::any_of(ids.begin(), ids.end(),
                        [&](int32_t id) { return isLoop(paramSpecFor(id)) && paramSpecFor(id).minValue < 0.0; }))
            settings.push_back(
                settingOf(ids, [&](const FxParamSpec& s, size_t) { return isLoop(s) ? s.minValue : s.defaultValue; }));

        for (const double rate : kRates) {
            for (const Setting& setting : settings) {
                SCOPED_TRACE(testing::Message() << effect.name << " at " << rate << " Hz with " << describe(setting));
                auto engine = makeEngine(rate, {effect.type});
                apply(engine->values, setting);
                std::mt19937 rng(23);
                std::uniform_real_distribution<float> noise(-kLoud, kLoud);
                const auto chunk = static_cast<size_t>(rate); // one second at a time
                std::vector<float> left(chunk);
                std::vector<float> right(chunk);
                float peak = 0.0f;
                bool finite = true;
                for (double done = 0.0; done < kSoakSeconds && finite && peak <= kSoakBound; done += 1.0) {
                    for (size_t i = 0; i < chunk; ++i) {
                        left[i] = noise(rng);
                        right[i] = noise(rng);
                    }
                    run(*engine, left, right);
                    finite = firstNonFinite(left) < 0 && firstNonFinite(right) < 0;
                    for (size_t i = 0; i < chunk; ++i)
                        peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
                }
                EXPECT_TRUE(finite);
                EXPECT_LE(peak, kSoakBound);
            }
        }
    }
}

// Non-finite samples may spoil an effect's output until the next reset, but never crash or
// hang it, and after a reset it is clean again.
TEST(Guard, NonFiniteSamplesNeverCrashAndResetRecovers)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (const double rate : kRates) {
        for (const GuardedEffect& effect : kEffects) {
            const std::vector<int32_t> ids = paramsOf(effect);
            const Setting settings[] = {
                settingOf(ids, [](const FxParamSpec& s, size_t) { return s.defaultValue; }),
                settingOf(ids, [](const FxParamSpec& s, size_t) { return s.maxValue; }),
            };
            for (const Setting& setting : settings) {
                SCOPED_TRACE(testing::Message() << effect.name << " at " << rate << " Hz with " << describe(setting));
                auto engine = makeEngine(rate, {effect.type});
                apply(engine->values, setting);
                std::mt19937 rng(31);
                std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
                std::vector<float> left(kCaseSamples);
                std::vector<float> right(kCaseSamples);
                for (size_t i = 0; i < left.size(); ++i) {
                    left[i] = noise(rng);
                    right[i] = noise(rng);
                }
                left[100] = nan;
                right[300] = inf;
                left[500] = -inf;
                right[500] = nan;
                std::fill(left.begin() + 2000, left.begin() + 2600, nan);
                std::fill(right.begin() + 4000, right.begin() + 4100, -inf);
                run(*engine, left, right);

                engine->reset();
                for (size_t i = 0; i < left.size(); ++i) {
                    left[i] = noise(rng);
                    right[i] = noise(rng);
                }
                run(*engine, left, right);
                EXPECT_LT(firstNonFinite(left), 0);
                EXPECT_LT(firstNonFinite(right), 0);
            }
        }
    }
}

// Values the catalogue never produces can still reach the engine's value array; each is set
// in turn on one parameter of a running effect, which must neither crash nor hang. What it
// outputs meanwhile may be anything, but once the value is back and the effect reset it is
// clean again: the state a reset keeps (LFO phases, the Delay's gliding time) holds no NaN.
TEST(Guard, OutOfRangeParameterValuesNeverCrashAndResetRecovers)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double hostile[] = {std::nan(""), inf, -inf, 1e300, -1e300, 3e9, -3e9, -1.0};
    for (const GuardedEffect& effect : kEffects) {
        const std::vector<int32_t> ids = paramsOf(effect);
        const Setting on = settingOf(ids, [](const FxParamSpec& s, size_t) { return s.defaultValue; });
        for (const auto& [id, usual] : on) {
            for (const double value : hostile) {
                SCOPED_TRACE(testing::Message() << paramSpecFor(id).title << " = " << value);
                auto engine = makeEngine(48000.0, {effect.type});
                apply(engine->values, on);
                engine->values[id] = value;
                std::mt19937 rng(41);
                std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
                std::vector<float> left(4096);
                std::vector<float> right(4096);
                const auto fill = [&] {
                    for (size_t i = 0; i < left.size(); ++i) {
                        left[i] = noise(rng);
                        right[i] = noise(rng);
                    }
                };
                fill();
                run(*engine, left, right);

                engine->values[id] = usual;
                engine->reset();
                fill();
                run(*engine, left, right);
                EXPECT_LT(firstNonFinite(left), 0);
                EXPECT_LT(firstNonFinite(right), 0);
            }
        }
    }
}

} // namespace
} // namespace Tolvane
