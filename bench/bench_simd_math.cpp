// Cost per element of the batched elementary functions: the SIMD layer with each instruction
// set (source/dsp/simd_math.h) against glibc's vector maths library with AVX2 and SSE2 (the
// yardstick, reference/libmvec.h) and the scalar library, on arrays of 64 doubles (the
// effects' chunk) of arguments in the ranges the effects pass.
// Counter: element_time (CPU time per element).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dsp/simd_math.h"
#include "reference/libmvec.h"

namespace Tolvane::Bench {
namespace {

// Registers one benchmark for each pairing of a function in a table with an implementation the CPU
// can run, then lets the library run them. The callbacks hold references into that table, which
// lives as long as the program. All of them go through one timing routine, which draws the
// arguments, selects an instruction set, times the batch calls and puts the best set back. The
// selection outlives a single case, so that last step is part of every run.
constexpr int32_t kLength = 64;

using ArrayFunction = void (*)(const double*, double*, int32_t) noexcept;

// The three pointers share one signature, so the timing loop is the same for each; low and high
// bound the random arguments, and must stay within the function's domain, as log10's 1e-9 does.
struct Function {
    const char* name;
    ArrayFunction simd;
    ArrayFunction libmvecSse2;
    ArrayFunction libmvecAvx2;
    double low;
    double high;
};

const Function kFunctions[] = {
    {"sin", SimdMath::sin, Libmvec::sse2<_ZGVbN2v_sin>, Libmvec::avx2<_ZGVdN4v_sin>, 0.0, 40.0},
    {"cos", SimdMath::cos, Libmvec::sse2<_ZGVbN2v_cos>, Libmvec::avx2<_ZGVdN4v_cos>, 0.0, 40.0},
    {"tan", SimdMath::tan, Libmvec::sse2<_ZGVbN2v_tan>, Libmvec::avx2<_ZGVdN4v_tan>, 0.0, 1.5},
    {"tanh", SimdMath::tanh, Libmvec::sse2<_ZGVbN2v_tanh>, Libmvec::avx2<_ZGVdN4v_tanh>, -5.0, 5.0},
    {"exp", SimdMath::exp, Libmvec::sse2<_ZGVbN2v_exp>, Libmvec::avx2<_ZGVdN4v_exp>, -20.0, 0.0},
    {"log1p", SimdMath::log1p, Libmvec::sse2<_ZGVbN2v_log1p>, Libmvec::avx2<_ZGVdN4v_log1p>, 0.0, 1.0},
    {"log10", SimdMath::log10, Libmvec::sse2<_ZGVbN2v_log10>, Libmvec::avx2<_ZGVdN4v_log10>, 1e-9, 10.0},
    {"exp10", SimdMath::exp10, Libmvec::sse2<_ZGVbN2v_exp10>, Libmvec::avx2<_ZGVdN4v_exp10>, -10.0, 2.0},
    {"exp2", SimdMath::exp2, Libmvec::sse2<_ZGVbN2v_exp2>, Libmvec::avx2<_ZGVdN4v_exp2>, 0.0, 4.0},
};

// Runs select once before the loop, so switching the instruction set is not timed; the libmvec
// cases pass an empty one.
template <typename Select>
void timeFunction(benchmark::State& state, const Function& f, ArrayFunction batch, Select&& select)
{
    // The fixed seed gives every implementation of a function the same 64 arguments.
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> value(f.low, f.high);
    std::vector<double> x(kLength);
    for (double& v : x)
        v = value(rng);
    std::vector<double> y(kLength);
    select();
    for (auto _ : state) {
        batch(x.data(), y.data(), kLength);
        benchmark::DoNotOptimize(y.data());
        benchmark::ClobberMemory();
    }
    // Undoes what select chose, or the next case would start on a narrower set.
    SimdMath::Testing::use(SimdMath::Testing::bestArch());
    // The library multiplies 64 by the iterations and divides by CPU time, then inverts: 1000
    // iterations in 64 microseconds give 1 ns per element.
    state.counters["element_time"] =
        benchmark::Counter(kLength, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void registerAll()
{
    using SimdMath::Testing::Arch;
    for (const Function& f : kFunctions) {
        const std::string name = f.name;
        for (const Arch arch : {Arch::kAvx2, Arch::kSse2, Arch::kScalar}) {
            // Relies on Arch being ordered from narrowest to widest, so sets above the best one
            // are skipped.
            if (arch > SimdMath::Testing::bestArch())
                continue;
            const char* label = arch == Arch::kAvx2 ? "SimdAvx2" : arch == Arch::kSse2 ? "SimdSse2" : "Scalar";
            benchmark::RegisterBenchmark((name + "/" + label).c_str(), [&f, arch](benchmark::State& state) {
                timeFunction(state, f, f.simd, [arch] { SimdMath::Testing::use(arch); });
            });
        }
        const bool avx2 = SimdMath::Testing::bestArch() == Arch::kAvx2;
        for (const bool wide : {true, false}) {
            // The AVX2 variant would execute instructions the CPU may lack; the SSE2 one is
            // registered regardless.
            if (wide && !avx2)
                continue;
            benchmark::RegisterBenchmark((name + (wide ? "/LibmvecAvx2" : "/LibmvecSse2")).c_str(),
                                         [&f, wide](benchmark::State& state) {
                                             timeFunction(state, f, wide ? f.libmvecAvx2 : f.libmvecSse2, [] {});
                                         });
        }
    }
}

} // namespace
} // namespace Tolvane::Bench

int main(int argc, char** argv)
{
    Tolvane::Bench::registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
