#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "engine/portable_math.h"
#include "engine/vector_math.h"

#include "support/ulps.h"

namespace Tolvane {
namespace {

using VectorMath::Backend;

// Selects a backend for one scope and restores the previous one.
class BackendScope {
  public:
    explicit BackendScope(Backend backend) : saved(VectorMath::activeBackend()) { VectorMath::selectBackend(backend); }
    ~BackendScope() { VectorMath::selectBackend(saved); }

  private:
    Backend saved;
};

std::vector<Backend> availableBackends()
{
    std::vector<Backend> backends;
    for (const Backend b : {Backend::kScalar, Backend::kPortable, Backend::kSse2, Backend::kAvx2})
        if (b <= VectorMath::bestBackend())
            backends.push_back(b);
    return backends;
}

struct UnaryCase {
    const char* name;
    void (*batch)(const double*, double*, int32_t);
    double (*scalar)(double);
    double low;
    double high;
};

const UnaryCase kUnaryCases[] = {
    {"sin", VectorMath::sin, [](double v) { return std::sin(v); }, -40.0, 40.0},
    {"cos", VectorMath::cos, [](double v) { return std::cos(v); }, -40.0, 40.0},
    {"tan", VectorMath::tan, [](double v) { return std::tan(v); }, 0.0, 1.5},
    {"tanh", VectorMath::tanh, [](double v) { return std::tanh(v); }, -30.0, 30.0},
    {"exp", VectorMath::exp, [](double v) { return std::exp(v); }, -100.0, 5.0},
    {"log1p", VectorMath::log1p, [](double v) { return std::log1p(v); }, 0.0, 1.0},
    {"log10", VectorMath::log10, [](double v) { return std::log10(v); }, 1e-9, 100.0},
    // Powers of 10 and 2, as the plain code writes them.
    {"exp10", VectorMath::exp10, [](double v) { return std::pow(10.0, v); }, -12.0, 4.0},
    {"exp2", VectorMath::exp2, [](double v) { return std::pow(2.0, v); }, -10.0, 12.0},
};

using Test::ulps;

// libmvec is within 4 ulp of the scalar library; our portable functions within 8 (tanh, the
// furthest, reaches 7).
int64_t allowedUlps(Backend backend)
{
    return backend == Backend::kPortable ? 8 : 4;
}

// Every length up to a few full vectors, so that every tail is covered, read from an unaligned
// array and written in place: each element within a few ulp of the scalar library, and exactly
// the scalar library with the scalar backend.
TEST(VectorMath, BatchesMatchTheScalarLibrary)
{
    std::mt19937 rng(3);
    for (const Backend backend : availableBackends()) {
        const BackendScope scope(backend);
        for (const UnaryCase& c : kUnaryCases) {
            SCOPED_TRACE(testing::Message() << c.name << ", backend " << static_cast<int>(backend));
            std::uniform_real_distribution<double> value(c.low, c.high);
            for (int32_t n = 0; n <= 13; ++n) {
                std::vector<double> storage(static_cast<size_t>(n) + 2, std::nan(""));
                double* const x = storage.data() + 1; // unaligned for every vector width
                std::vector<double> expected(static_cast<size_t>(n));
                for (int32_t i = 0; i < n; ++i) {
                    x[i] = value(rng);
                    expected[static_cast<size_t>(i)] = c.scalar(x[i]);
                }
                c.batch(x, x, n);
                for (int32_t i = 0; i < n; ++i) {
                    const double want = expected[static_cast<size_t>(i)];
                    if (backend == Backend::kScalar) {
                        EXPECT_EQ(std::bit_cast<uint64_t>(x[i]), std::bit_cast<uint64_t>(want)) << n << " " << i;
                    } else if (std::abs(want) > 1e-300) {
                        EXPECT_LE(ulps(x[i], want), allowedUlps(backend)) << n << " " << i << " " << want;
                    }
                }
                EXPECT_TRUE(std::isnan(storage.front()) && std::isnan(storage.back())) << "wrote outside the batch";
            }
        }
    }
}

// Values beyond the fast paths (NaN, infinities, huge arguments) come out as the scalar
// library gives them, within a few ulp where finite.
TEST(VectorMath, SpecialValuesFollowTheScalarLibrary)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double special[] = {std::nan(""), inf, -inf, 1e300, -1e300, 0.0, -0.0, 1e-310};
    for (const Backend backend : availableBackends()) {
        const BackendScope scope(backend);
        for (const UnaryCase& c : kUnaryCases) {
            SCOPED_TRACE(testing::Message() << c.name << ", backend " << static_cast<int>(backend));
            double x[std::size(special)];
            std::copy(std::begin(special), std::end(special), x);
            c.batch(x, x, static_cast<int32_t>(std::size(x)));
            for (size_t i = 0; i < std::size(x); ++i) {
                const double want = c.scalar(special[i]);
                if (std::isnan(want)) {
                    EXPECT_TRUE(std::isnan(x[i])) << special[i];
                } else if (!std::isfinite(want) || want == 0.0) {
                    EXPECT_EQ(x[i], want) << special[i];
                } else {
                    EXPECT_LE(ulps(x[i], want), allowedUlps(backend)) << special[i];
                }
            }
        }
    }
}

// The portable functions over the whole range of their arguments, not only the effects'
// (exponents to overflow and underflow, logarithms of every magnitude, sines to the end of
// the reduced range): within 8 ulp of the scalar library. The reference is glibc's, accurate
// to about half an ulp everywhere; other C libraries are not (MinGW's sine is 10 ulp out at
// 5e4), and the portable code is the same arithmetic on every platform.
TEST(VectorMath, PortableFunctionsAcrossTheirWholeRange)
{
#ifndef __GLIBC__
    GTEST_SKIP() << "needs glibc's functions as the reference";
#endif
    struct WideCase {
        const char* name;
        void (*batch)(const double*, double*, int32_t);
        double (*scalar)(double);
        double low;
        double high;
        bool powersOfTen; // the range is of decimal exponents
    };
    const WideCase cases[] = {
        {"sin", PortableMath::sin, [](double v) { return std::sin(v); }, -1e5, 1e5, false},
        {"cos", PortableMath::cos, [](double v) { return std::cos(v); }, -1e5, 1e5, false},
        {"tan", PortableMath::tan, [](double v) { return std::tan(v); }, -100.0, 100.0, false},
        {"exp", PortableMath::exp, [](double v) { return std::exp(v); }, -740.0, 709.0, false},
        {"exp2", PortableMath::exp2, [](double v) { return std::pow(2.0, v); }, -1070.0, 1023.0, false},
        {"exp10", PortableMath::exp10, [](double v) { return std::pow(10.0, v); }, -300.0, 300.0, false},
        {"log10", PortableMath::log10, [](double v) { return std::log10(v); }, -320.0, 308.0, true},
        {"log1p", PortableMath::log1p, [](double v) { return std::log1p(v); }, -0.999, 1e3, false},
        {"log1p", PortableMath::log1p, [](double v) { return std::log1p(v); }, -300.0, 300.0, true},
        {"tanh", PortableMath::tanh, [](double v) { return std::tanh(v); }, -30.0, 30.0, false},
    };
    std::mt19937_64 rng(11);
    for (const WideCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::uniform_real_distribution<double> value(c.low, c.high);
        std::vector<double> x(20001);
        for (double& v : x)
            v = c.powersOfTen ? std::pow(10.0, value(rng)) : value(rng);
        std::vector<double> y(x.size());
        c.batch(x.data(), y.data(), static_cast<int32_t>(x.size()));
        for (size_t i = 0; i < x.size(); ++i) {
            const double want = c.scalar(x[i]);
            if (want == 0.0 || !std::isfinite(want))
                EXPECT_EQ(y[i], want) << x[i];
            else
                ASSERT_LE(ulps(y[i], want), 8) << x[i] << " gave " << y[i] << ", the library " << want;
        }
    }
}

TEST(VectorMath, SelectingAnAbsentBackendFallsBackToTheBest)
{
    const BackendScope scope(Backend::kAvx2);
    EXPECT_EQ(VectorMath::activeBackend(), VectorMath::bestBackend());
    VectorMath::selectBackend(Backend::kScalar);
    EXPECT_EQ(VectorMath::activeBackend(), Backend::kScalar);
}

} // namespace
} // namespace Tolvane
