// Cost per element of the batched elementary functions: the SIMD layer with each instruction
// set (source/dsp/simd_math.h) against the vector maths the effects used before it, kept here
// as a yardstick (reference/vector_math.h: glibc's libmvec with AVX2 and SSE2, our two-lane
// portable code) and the scalar library, on
// arrays of 64 doubles (the effects' chunk) of arguments in the ranges the effects pass.
// Counter: element_time (CPU time per element).

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "dsp/simd_math.h"
#include "reference/vector_math.h"

namespace Tolvane::Bench {
namespace {

constexpr int32_t kLength = 64;

using ArrayFunction = void (*)(const double*, double*, int32_t) noexcept;

struct Function {
    const char* name;
    ArrayFunction simd;
    ArrayFunction vector;
    double low;
    double high;
};

const Function kFunctions[] = {
    {"sin", SimdMath::sin, VectorMath::sin, 0.0, 40.0},
    {"cos", SimdMath::cos, VectorMath::cos, 0.0, 40.0},
    {"tan", SimdMath::tan, VectorMath::tan, 0.0, 1.5},
    {"tanh", SimdMath::tanh, VectorMath::tanh, -5.0, 5.0},
    {"exp", SimdMath::exp, VectorMath::exp, -20.0, 0.0},
    {"log1p", SimdMath::log1p, VectorMath::log1p, 0.0, 1.0},
    {"log10", SimdMath::log10, VectorMath::log10, 1e-9, 10.0},
    {"exp10", SimdMath::exp10, VectorMath::exp10, -10.0, 2.0},
    {"exp2", SimdMath::exp2, VectorMath::exp2, 0.0, 4.0},
};

template <typename Select>
void timeFunction(benchmark::State& state, const Function& f, ArrayFunction batch, Select&& select)
{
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
    SimdMath::Testing::use(SimdMath::Testing::bestArch());
    VectorMath::selectBackend(VectorMath::bestBackend());
    state.counters["element_time"] =
        benchmark::Counter(kLength, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void registerAll()
{
    using SimdMath::Testing::Arch;
    using VectorMath::Backend;
    for (const Function& f : kFunctions) {
        const std::string name = f.name;
        for (const Arch arch : {Arch::kAvx2, Arch::kSse2, Arch::kScalar}) {
            if (arch > SimdMath::Testing::bestArch())
                continue;
            const char* label = arch == Arch::kAvx2 ? "SimdAvx2" : arch == Arch::kSse2 ? "SimdSse2" : "Scalar";
            benchmark::RegisterBenchmark((name + "/" + label).c_str(), [&f, arch](benchmark::State& state) {
                timeFunction(state, f, f.simd, [arch] { SimdMath::Testing::use(arch); });
            });
        }
        for (const Backend backend : {Backend::kAvx2, Backend::kSse2, Backend::kPortable}) {
            if (backend > VectorMath::bestBackend())
                continue;
            const char* label = backend == Backend::kAvx2   ? "LibmvecAvx2"
                                : backend == Backend::kSse2 ? "LibmvecSse2"
                                                            : "Portable";
            benchmark::RegisterBenchmark((name + "/" + label).c_str(), [&f, backend](benchmark::State& state) {
                timeFunction(state, f, f.vector, [backend] { VectorMath::selectBackend(backend); });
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
