#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dsp/simd.h"
#include "dsp/simd_math.h"
#include "support/ulps.h"

namespace Tolvane {
namespace {

using SimdMath::Testing::Arch;
using Test::ulps;

// Selects an instruction set for one scope and restores the previous one.
class ArchScope {
  public:
    explicit ArchScope(Arch arch) : saved(SimdMath::Testing::activeArch()) { SimdMath::Testing::use(arch); }
    ~ArchScope() { SimdMath::Testing::use(saved); }
    ArchScope(const ArchScope&) = delete;
    ArchScope& operator=(const ArchScope&) = delete;

  private:
    Arch saved;
};

// The vector instruction sets this processor runs.
std::vector<Arch> vectorArchs()
{
    std::vector<Arch> archs = {Arch::kSse2};
    if (SimdMath::Testing::bestArch() == Arch::kAvx2)
        archs.push_back(Arch::kAvx2);
    return archs;
}

const char* archName(Arch arch)
{
#if defined(__aarch64__)
    constexpr const char* kBaselineName = "NEON";
#else
    constexpr const char* kBaselineName = "SSE2";
#endif
    return arch == Arch::kAvx2 ? "AVX2" : arch == Arch::kBaseline ? kBaselineName : "scalar";
}

using ArrayFunction = void (*)(const double*, double*, int32_t) noexcept;

struct Function {
    const char* name;
    ArrayFunction batch;
    double (*library)(double);
    int64_t maxUlps; // against glibc, over every range below
};

const Function kSin = {"sin", SimdMath::sin, [](double v) { return std::sin(v); }, 3};
const Function kCos = {"cos", SimdMath::cos, [](double v) { return std::cos(v); }, 3};
const Function kTan = {"tan", SimdMath::tan, [](double v) { return std::tan(v); }, 4};
const Function kTanh = {"tanh", SimdMath::tanh, [](double v) { return std::tanh(v); }, 7};
const Function kExp = {"exp", SimdMath::exp, [](double v) { return std::exp(v); }, 2};
const Function kLog1p = {"log1p", SimdMath::log1p, [](double v) { return std::log1p(v); }, 2};
const Function kLog10 = {"log10", SimdMath::log10, [](double v) { return std::log10(v); }, 3};
// Powers of 10 and 2, as the plain code writes them.
const Function kExp10 = {"exp10", SimdMath::exp10, [](double v) { return std::pow(10.0, v); }, 2};
const Function kExp2 = {"exp2", SimdMath::exp2, [](double v) { return std::pow(2.0, v); }, 2};
const Function* const kFunctions[] = {&kSin, &kCos, &kTan, &kTanh, &kExp, &kLog1p, &kLog10, &kExp10, &kExp2};

struct Range {
    const Function* function;
    double low;
    double high;
    bool decades; // the range is of decimal exponents
    bool effects; // what the effects pass; the rest reach to the ends of the kernels' ranges
};

// The last two are close to 1 (log1p close to 0), where a logarithm's parts cancel.
const Range kRanges[] = {
    {&kSin, -40.0, 40.0, false, true},       {&kSin, -1e5, 1e5, false, false},
    {&kCos, -40.0, 40.0, false, true},       {&kCos, -1e5, 1e5, false, false},
    {&kTan, 0.0, 1.5, false, true},          {&kTan, -1e5, 1e5, false, false},
    {&kTanh, -30.0, 30.0, false, true},      {&kTanh, -300.0, 2.0, true, false},
    {&kExp, -100.0, 5.0, false, true},       {&kExp, -745.0, 709.7, false, false},
    {&kLog1p, 0.0, 1.0, false, true},        {&kLog1p, -0.999, 1e3, false, false},
    {&kLog1p, -300.0, 300.0, true, false},   {&kLog10, 1e-9, 100.0, false, true},
    {&kLog10, -323.0, 308.0, true, false},   {&kExp10, -12.0, 4.0, false, true},
    {&kExp10, -323.0, 308.2, false, false},  {&kExp2, -10.0, 12.0, false, true},
    {&kExp2, -1074.0, 1023.9, false, false}, {&kLog10, 0.98, 1.02, false, false},
    {&kLog1p, -0.02, 0.02, false, false},
};

std::vector<double> randomArguments(const Range& range, size_t count, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> value(range.low, range.high);
    std::vector<double> x(count);
    for (double& v : x)
        v = range.decades ? std::pow(10.0, value(rng)) : value(rng);
    return x;
}

// Each function against the C library over the effects' arguments and to the ends of its range
// (subnormal results and arguments included), with every instruction set the processor has.
// The bounds are glibc's, accurate to about half an ulp everywhere. Other C libraries are not
// (MinGW's sine is 38 ulp off near 4 pi, where it is 2e-6), so elsewhere only the effects' ranges
// are checked, loosely and in ulps of at least 1e-3; what the Windows build adds is that its
// AVX2 kernels run and give the SSE2 bits (Sse2AndAvx2GiveTheSameBits), which are the same
// arithmetic as the Linux build's.
TEST(SimdMath, WithinAFewUlpsOfTheLibrary)
{
#ifdef __GLIBC__
    constexpr bool kGlibc = true;
#else
    constexpr bool kGlibc = false;
#endif
    for (const Arch arch : vectorArchs()) {
        const ArchScope scope(arch);
        for (const Range& range : kRanges) {
            if (!kGlibc && !range.effects)
                continue;
            const Function& f = *range.function;
            SCOPED_TRACE(testing::Message() << f.name << " over [" << range.low << ", " << range.high << "]"
                                            << (range.decades ? " decades" : "") << ", " << archName(arch));
            const std::vector<double> x = randomArguments(range, 100001, 7);
            std::vector<double> y(x.size());
            f.batch(x.data(), y.data(), static_cast<int32_t>(x.size()));
            const int64_t allowed = kGlibc ? f.maxUlps : 2 * f.maxUlps + 4;
            int64_t worst = 0;
            double worstAt = 0.0;
            for (size_t i = 0; i < x.size(); ++i) {
                const double want = f.library(x[i]);
                const int64_t d = kGlibc ? ulps(y[i], want)
                                         : static_cast<int64_t>(std::ceil(std::abs(y[i] - want) /
                                                                          (std::max(std::abs(want), 1e-3) * 0x1p-52)));
                if (d > worst) {
                    worst = d;
                    worstAt = x[i];
                }
            }
            EXPECT_LE(worst, allowed) << "at " << worstAt;
        }
    }
}

// The reductions where they lose most: at the doubles nearest k pi/2 (and their neighbours) x -
// k pi/2 is a few ulps of x, so every bit of pi the reduction carries shows, and tan is at its
// poles and zeros. Against glibc only, whose reduction is exact.
TEST(SimdMath, ReductionsHoldNearMultiplesOfHalfPi)
{
#ifndef __GLIBC__
    GTEST_SKIP() << "the reference needs glibc's exact reduction";
#endif
    constexpr long double kHalfPi = 1.570796326794896619231321691639751442L;
    std::vector<double> x;
    for (int64_t k = 1; k * kHalfPi <= 1e5L; k += k < 256 ? 1 : 37) {
        double v = static_cast<double>(static_cast<long double>(k) * kHalfPi);
        v = std::nextafter(std::nextafter(v, 0.0), 0.0);
        for (int step = 0; step < 5; ++step, v = std::nextafter(v, 1e6)) {
            x.push_back(v);
            x.push_back(-v);
        }
    }
    for (const Arch arch : vectorArchs()) {
        const ArchScope scope(arch);
        for (const Function* f : {&kSin, &kCos, &kTan}) {
            SCOPED_TRACE(testing::Message() << f->name << ", " << archName(arch));
            std::vector<double> y(x.size());
            f->batch(x.data(), y.data(), static_cast<int32_t>(x.size()));
            for (size_t i = 0; i < x.size(); ++i)
                ASSERT_LE(ulps(y[i], f->library(x[i])), f->maxUlps) << x[i];
        }
    }
}

// The values at the edges: NaN, infinities, signed zeros, subnormals, arguments beyond the
// kernels' reductions and results at the ends of the double range. Where the library's answer
// is NaN, infinite or zero (of either sign) the batch gives exactly that; elsewhere it is
// finite and within the function's bound.
TEST(SimdMath, SpecialValuesFollowTheLibrary)
{
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double special[] = {nan,   -nan,    inf,    -inf,   0.0,     -0.0,   1e-310, -1e-310, 5e-324,
                              1e300, -1e300,  1e22,   1e5,    1e5 + 1, -2e5,   1.0,    -1.0,    -2.0,
                              22.0,  -22.5,   709.78, 709.79, -708.4,  -745.1, -746.0, 1023.99, 1024.0,
                              -1074, -1075.5, 308.25, 308.26, -323.3,  -324.5, 1e-20,  -1e-20,  -0.9999999999999999};
    for (const Arch arch : vectorArchs()) {
        const ArchScope scope(arch);
        for (const Function* f : kFunctions) {
            SCOPED_TRACE(testing::Message() << f->name << ", " << archName(arch));
            double y[std::size(special)];
            f->batch(special, y, static_cast<int32_t>(std::size(special)));
            for (size_t i = 0; i < std::size(special); ++i) {
                const double want = f->library(special[i]);
                if (std::isnan(want)) {
                    EXPECT_TRUE(std::isnan(y[i])) << special[i] << " gave " << y[i];
                } else if (!std::isfinite(want) || want == 0.0) {
                    EXPECT_EQ(std::bit_cast<uint64_t>(y[i]), std::bit_cast<uint64_t>(want))
                        << special[i] << " gave " << y[i] << ", the library " << want;
                } else {
                    EXPECT_TRUE(std::isfinite(y[i])) << special[i] << " gave " << y[i];
                    EXPECT_LE(ulps(y[i], want), 2 * f->maxUlps)
                        << special[i] << " gave " << y[i] << ", the library " << want;
                }
            }
        }
    }
}

// Every length up to a few vectors, so that every tail (1 to 7 past the last whole vector of
// four) is covered, from an unaligned array, in place and into another array: each element is
// the one a long run gives for its argument, and nothing outside the array is touched.
TEST(SimdMath, AnyLengthInPlaceOrNot)
{
    const std::vector<double> arguments = randomArguments({&kSin, -3.0, 3.0, false, true}, 64, 5);
    for (const Arch arch : vectorArchs()) {
        const ArchScope scope(arch);
        for (const Function* f : kFunctions) {
            std::vector<double> reference(arguments.size());
            f->batch(arguments.data(), reference.data(), static_cast<int32_t>(arguments.size()));
            for (const bool inPlace : {true, false}) {
                for (int32_t n = 0; n <= 15; ++n) {
                    SCOPED_TRACE(testing::Message() << f->name << ", " << archName(arch) << ", n = " << n
                                                    << (inPlace ? ", in place" : ""));
                    // Offset by one double and by the start index, so no vector width lines up.
                    const size_t start = static_cast<size_t>(n % 3);
                    std::vector<double> in(static_cast<size_t>(n) + 2, -7.0);
                    std::vector<double> out(static_cast<size_t>(n) + 2, -7.0);
                    std::copy_n(arguments.begin() + static_cast<ptrdiff_t>(start), n, in.begin() + 1);
                    double* const target = inPlace ? in.data() + 1 : out.data() + 1;
                    f->batch(in.data() + 1, target, n);
                    for (int32_t i = 0; i < n; ++i)
                        EXPECT_EQ(std::bit_cast<uint64_t>(target[i]),
                                  std::bit_cast<uint64_t>(reference[start + static_cast<size_t>(i)]))
                            << i;
                    const std::vector<double>& written = inPlace ? in : out;
                    EXPECT_TRUE(written.front() == -7.0 && written.back() == -7.0) << "wrote outside the array";
                    if (!inPlace) {
                        EXPECT_TRUE(
                            std::equal(in.begin() + 1, in.end() - 1, arguments.begin() + static_cast<ptrdiff_t>(start)))
                            << "changed its input";
                    }
                }
            }
        }
    }
}

// The kernels are the same unfused arithmetic in two and four lanes, so SSE2 and AVX2 give the
// same bits: a product and sum fused in one of them (an FMA instruction set, a contracting
// compiler setting) would show here first.
TEST(SimdMath, Sse2AndAvx2GiveTheSameBits)
{
    if (SimdMath::Testing::bestArch() != Arch::kAvx2)
        GTEST_SKIP() << "no AVX2 on this processor";
    for (const Range& range : kRanges) {
        const Function& f = *range.function;
        SCOPED_TRACE(testing::Message() << f.name << " over [" << range.low << ", " << range.high << "]");
        const std::vector<double> x = randomArguments(range, 4001, 9);
        std::vector<double> sse2(x.size());
        std::vector<double> avx2(x.size());
        {
            const ArchScope scope(Arch::kSse2);
            f.batch(x.data(), sse2.data(), static_cast<int32_t>(x.size()));
        }
        {
            const ArchScope scope(Arch::kAvx2);
            f.batch(x.data(), avx2.data(), static_cast<int32_t>(x.size()));
        }
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint64_t>(sse2[i]), std::bit_cast<uint64_t>(avx2[i])) << x[i];
    }
}

// The scalar table is the plain code: the std:: functions, pow for the powers, bit for bit.
TEST(SimdMath, ScalarIsThePlainCode)
{
    const ArchScope scope(Arch::kScalar);
    ASSERT_EQ(SimdMath::Testing::activeArch(), Arch::kScalar);
    for (const Range& range : kRanges) {
        const Function& f = *range.function;
        SCOPED_TRACE(f.name);
        const std::vector<double> x = randomArguments(range, 257, 3);
        std::vector<double> y(x.size());
        f.batch(x.data(), y.data(), static_cast<int32_t>(x.size()));
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_EQ(std::bit_cast<uint64_t>(y[i]), std::bit_cast<uint64_t>(f.library(x[i]))) << x[i];
    }
}

// Chosen at load: AVX2 exactly where the processor and system have it (NEON, the only choice,
// on aarch64); asking for more than the processor has gives the best it has.
TEST(SimdMath, DispatchFollowsTheProcessor)
{
#if defined(__aarch64__)
    const Arch expected = Arch::kNeon;
#else
    __builtin_cpu_init();
    const Arch expected = __builtin_cpu_supports("avx2") ? Arch::kAvx2 : Arch::kSse2;
#endif
    EXPECT_EQ(SimdMath::Testing::bestArch(), expected);
    EXPECT_EQ(SimdMath::Testing::activeArch(), expected);
    {
        const ArchScope scope(Arch::kSse2);
        EXPECT_EQ(SimdMath::Testing::activeArch(), Arch::kSse2);
        SimdMath::Testing::use(Arch::kAvx2);
        EXPECT_EQ(SimdMath::Testing::activeArch(), expected);
    }
    EXPECT_EQ(SimdMath::Testing::activeArch(), expected);
}

// The lane helpers are std::min, std::max and std::clamp lane by lane, NaN and signed zeros
// included, and the lanes' arithmetic is the scalar rounding: a * b + c is not fused (the
// arguments are chosen so that a fused result differs).
TEST(Simd, LanesMatchTheScalarCode)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double values[] = {nan, -0.0, 0.0, -1.5, 2.0, std::numeric_limits<double>::infinity()};
    auto same = [](double a, double b) { return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b); };
    auto sameFloat = [](float a, float b) { return std::bit_cast<uint32_t>(a) == std::bit_cast<uint32_t>(b); };
    for (const double a : values) {
        for (const double b : values) {
            SCOPED_TRACE(testing::Message() << a << ", " << b);
            const Simd::StereoDouble va = Simd::stereo(a, b);
            const Simd::StereoDouble vb = Simd::stereo(b, a);
            const Simd::StereoDouble mn = Simd::min(va, vb);
            const Simd::StereoDouble mx = Simd::max(va, vb);
            EXPECT_TRUE(same(Simd::left(mn), std::min(a, b)) && same(Simd::right(mn), std::min(b, a)));
            EXPECT_TRUE(same(Simd::left(mx), std::max(a, b)) && same(Simd::right(mx), std::max(b, a)));
            const Simd::StereoDouble clamped = Simd::clamp(va, Simd::StereoDouble(-1.0), Simd::StereoDouble(1.0));
            EXPECT_TRUE(same(Simd::left(clamped), std::clamp(a, -1.0, 1.0)) &&
                        same(Simd::right(clamped), std::clamp(b, -1.0, 1.0)));

            const auto fa = static_cast<float>(a);
            const auto fb = static_cast<float>(b);
            const Simd::Float4 four = Simd::min(Simd::Float4{fa, fb, fa, fb}, Simd::Float4{fb, fa, fa, fb});
            EXPECT_TRUE(sameFloat(four.get(0), std::min(fa, fb)) && sameFloat(four.get(1), std::min(fb, fa)));
        }
    }

    const double a = 1.0 + 0x1p-30;
    const double b = 1.0 - 0x1p-30;
    const double c = -1.0;
    ASSERT_NE(a * b + c, std::fma(a, b, c));
    const Simd::StereoDouble lanes = Simd::StereoDouble(a) * Simd::StereoDouble(b) + Simd::StereoDouble(c);
    EXPECT_TRUE(same(Simd::left(lanes), a * b + c) && same(Simd::right(lanes), a * b + c));
    const Simd::StereoDouble select =
        Simd::select(Simd::stereo(1.0, -1.0) > Simd::StereoDouble(0.0), Simd::stereo(2.0, 3.0), Simd::stereo(4.0, 5.0));
    EXPECT_TRUE(Simd::left(select) == 2.0 && Simd::right(select) == 5.0);
    EXPECT_TRUE(same(Simd::left(Simd::abs(Simd::stereo(-0.0, -2.0))), 0.0));
}

} // namespace
} // namespace Tolvane
