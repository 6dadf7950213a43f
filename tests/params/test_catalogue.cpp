#include <gtest/gtest.h>

#include <cmath>

#include "params/catalogue.h"

namespace Tolvane {
namespace {

TEST(Catalogue, ExposedIdsFollowTheRegistrationOrder)
{
    const auto& ids = exposedParamIds();
    ASSERT_EQ(ids.size(), 82u);
    EXPECT_EQ(ids.front(), 2000);
    EXPECT_EQ(ids[60], 46);
    for (int32_t k = 0; k < 13; ++k)
        EXPECT_EQ(ids[69 + k], 156 + k);
    EXPECT_EQ(&ids, &exposedParamIds());
    for (int32_t i = 0; i < 82; ++i) {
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
            EXPECT_EQ(param.valueCount, static_cast<int32_t>(param.maxValue - param.minValue) + 1);
        } else {
            EXPECT_EQ(param.valueNames, nullptr);
        }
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
    const MappingCase cases[] = {
        {2000, 0.5, -6.0},
        {2000, -0.5, -24.0},
        {2000, 1.7, 12.0},
        {2000, std::nan(""), -24.0},
        {58, 0.5, 80.0 * std::sqrt(10.0)},
        {156, 0.5, 7.0},
        {112, 0.5, 9.0},
        {112, 6.7 / 14.0, 9.0},
        {47, 0.0, 0.02},
        {47, 1.0, 1.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " at " << c.normalized);
        EXPECT_NEAR(paramSpecFor(c.id).normalizedToPlain(c.normalized), c.plain, 1e-12);
    }
}

TEST(Catalogue, PlainToNormalized)
{
    const MappingCase cases[] = {
        {2000, 2.0 / 3.0, 0.0},
        {2000, 1.0, 20.0},
        {2000, 1.0, std::nan("")},
        {58, std::log(2.75) / std::log(10.0), 220.0},
        {131, std::log(50.0) / std::log(1000.0), 0.005},
        {156, 1.0 / 13.0, 1.0},
        {144, 13.0 / 18.0, 0.4},
        {112, 6.7 / 14.0, 8.7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "id " << c.id << " at " << c.plain);
        EXPECT_NEAR(paramSpecFor(c.id).plainToNormalized(c.plain), c.normalized, 1e-12);
    }
    FxParamSpec flat;
    flat.minValue = flat.maxValue = 3.0;
    EXPECT_EQ(flat.plainToNormalized(3.0), 0.0);
    EXPECT_EQ(flat.plainToNormalized(std::nan("")), 0.0);
}

TEST(Catalogue, StepCounts)
{
    EXPECT_EQ(paramSpecFor(112).stepCount(), 14);
    EXPECT_EQ(paramSpecFor(156).stepCount(), 13);
    EXPECT_EQ(paramSpecFor(2000).stepCount(), 0);
    EXPECT_EQ(paramSpecFor(106).stepCount(), 1);
}

} // namespace
} // namespace Tolvane
