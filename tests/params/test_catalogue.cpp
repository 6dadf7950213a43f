/*
 * Pins the parameter table's contract: the order of the exposed ids, the lookups between id, index
 * and row, the rules a row's range must meet, and the conversion between normalized and plain
 * values. Ids are looked up as indexes and as rows, so the three views must agree. Conversions are
 * compared with hand-worked numbers within 1e-12, out-of-range and NaN input included.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "engine/catalogue.h"
#include "params/fx_type.h"

namespace Tolvane {
namespace {

TEST(Catalogue, ExposedIdsFollowTheRegistrationOrder)
{
    const auto& ids = exposedParamIds();
    ASSERT_EQ(ids.size(), static_cast<size_t>(kNumExposedParams));
    EXPECT_EQ(ids.front(), ParamId::kOutput);
    EXPECT_EQ(ids[60], ParamId::kChorusMix);
    for (int32_t k = 0; k < ParamId::kNumFxChainSlots; ++k)
        EXPECT_EQ(ids[69 + k], ParamId::fxChainSlot(k));
    // Comparing addresses shows that repeated calls return one shared list, not a fresh copy.
    EXPECT_EQ(&ids, &exposedParamIds());
    for (int32_t i = 0; i < kNumExposedParams; ++i) {
        EXPECT_EQ(exposedParamIndex(ids[i]), i);
        EXPECT_EQ(paramSpecFor(ids[i]).id, ids[i]);
    }
    EXPECT_EQ(exposedParamIndex(12), -1);
    EXPECT_EQ(exposedParamIndex(500), -1);
    EXPECT_EQ(exposedParamIndex(-1), -1);
}

TEST(Catalogue, RowsKeepTheirInvariants)
{
    for (int32_t id : exposedParamIds()) {
        const FxParamSpec& param = paramSpecFor(id);
        SCOPED_TRACE(param.title);
        EXPECT_LT(param.minValue, param.maxValue);
        EXPECT_GE(param.defaultValue, param.minValue);
        EXPECT_LE(param.defaultValue, param.maxValue);
        if (param.kind == ParamKind::kList) {
            EXPECT_EQ(param.minValue, 0.0);
            // Both ends count: a list from 0 to 3 needs 4 names.
            EXPECT_EQ(param.valueCount, static_cast<int32_t>(param.maxValue - param.minValue) + 1);
        } else {
            EXPECT_EQ(param.valueNames, nullptr);
        }
        // The logarithmic mapping works on the ratio of maximum to minimum, which a zero or
        // negative minimum would break.
        if (param.kind == ParamKind::kLogarithmic) {
            EXPECT_GT(param.minValue, 0.0);
        }
    }
}

struct MappingCase {
    int32_t id;
    double normalized;
    double plain;
};

TEST(Catalogue, NormalizedToPlain)
{
    // On the linear range -24 to 12, 0.5 gives -24 + 18 = -6. Input outside 0 to 1 is clamped, and
    // NaN counts as the minimum. Bits snap to whole values, so 6.7 / 14 gives 9, not 8.7.
    const MappingCase cases[] = {
        {ParamId::kOutput, 0.5, -6.0},
        {ParamId::kOutput, -0.5, -24.0},
        {ParamId::kOutput, 1.7, 12.0},
        {ParamId::kOutput, std::nan(""), -24.0},
        {ParamId::kHeatSplitLowMid, 0.5, 80.0 * std::sqrt(10.0)},
        {ParamId::kFxChain1, 0.5, 7.0},
        {ParamId::kBitcrusherBits, 0.5, 9.0},
        {ParamId::kBitcrusherBits, 6.7 / 14.0, 9.0},
        {ParamId::kDelayTime, 0.0, 0.02},
        {ParamId::kDelayTime, 1.0, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " at " << c.normalized);
        EXPECT_NEAR(paramSpecFor(c.id).normalizedToPlain(c.normalized), c.plain, 1e-12);
    }
}

TEST(Catalogue, PlainToNormalized)
{
    // The way back clamps too, but NaN goes to 1.0 here and nothing snaps: 8.7 bits stays (8.7 -
    // 2) / 14. For the attack row, 0.005 is 50 times the minimum of 0.0001, on a range spanning a
    // factor of 1000.
    const MappingCase cases[] = {
        {ParamId::kOutput, 2.0 / 3.0, 0.0},
        {ParamId::kOutput, 1.0, 20.0},
        {ParamId::kOutput, 1.0, std::nan("")},
        {ParamId::kHeatSplitLowMid, std::log(2.75) / std::log(10.0), 220.0},
        {ParamId::kCompressorAttack, std::log(50.0) / std::log(1000.0), 0.005},
        {ParamId::kFxChain1, 1.0 / kLastFxChainEntry, 1.0},
        {ParamId::kPhaserFeedback, 13.0 / 18.0, 0.4},
        {ParamId::kBitcrusherBits, 6.7 / 14.0, 8.7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " at " << c.plain);
        EXPECT_NEAR(paramSpecFor(c.id).plainToNormalized(c.plain), c.normalized, 1e-12);
    }
    // Equal bounds leave a zero range to divide by, so the result is fixed at 0, even for NaN.
    FxParamSpec flat;
    flat.minValue = flat.maxValue = 3.0;
    EXPECT_EQ(flat.plainToNormalized(3.0), 0.0);
    EXPECT_EQ(flat.plainToNormalized(std::nan("")), 0.0);
}

TEST(Catalogue, StepCounts)
{
    // Steps are one fewer than values: 2 to 16 bits is 15 values. Zero marks a continuous row.
    EXPECT_EQ(paramSpecFor(ParamId::kBitcrusherBits).stepCount(), 14);
    EXPECT_EQ(paramSpecFor(ParamId::kFxChain1).stepCount(), kNumFxTypes - 1);
    EXPECT_EQ(paramSpecFor(ParamId::kOutput).stepCount(), 0);
    EXPECT_EQ(paramSpecFor(ParamId::kDistortionOn).stepCount(), 1);
}

} // namespace
} // namespace Tolvane
