#pragma once

// Isa<xsimd::neon64> (see simd_isa.h): two double lanes and four float lanes, for every aarch64
// processor (NEON is part of the architecture, so there is nothing to choose at load).

#include <cstdint>

#include <arm_neon.h>
#include <xsimd/xsimd.hpp>

namespace Tolvane::Simd {

template <> struct Isa<xsimd::neon64> {
    using Double = xsimd::batch<double, xsimd::neon64>;
    using Bits = xsimd::batch<uint64_t, xsimd::neon64>;
    using Mask = Double::batch_bool_type;

    struct Quad {
        float32x4_t v;

        static Quad load(const float* p) noexcept { return {vld1q_f32(p)}; }
        void store(float* p) const noexcept { vst1q_f32(p, v); }
        static Quad splat(float x) noexcept { return {vdupq_n_f32(x)}; }
        static Quad zero() noexcept { return {vdupq_n_f32(0.0f)}; }
        template <int kLane> Quad broadcast() const noexcept { return {vdupq_laneq_f32(v, kLane)}; }
        // Row r, lane c becomes row c, lane r: pairs of lanes swapped, then pairs of pairs.
        static void transpose(Quad (&rows)[4]) noexcept
        {
            const float32x4_t t0 = vtrn1q_f32(rows[0].v, rows[1].v);
            const float32x4_t t1 = vtrn2q_f32(rows[0].v, rows[1].v);
            const float32x4_t t2 = vtrn1q_f32(rows[2].v, rows[3].v);
            const float32x4_t t3 = vtrn2q_f32(rows[2].v, rows[3].v);
            rows[0].v = pairs(vtrn1q_f64(pairs(t0), pairs(t2)));
            rows[1].v = pairs(vtrn1q_f64(pairs(t1), pairs(t3)));
            rows[2].v = pairs(vtrn2q_f64(pairs(t0), pairs(t2)));
            rows[3].v = pairs(vtrn2q_f64(pairs(t1), pairs(t3)));
        }

        friend Quad operator+(Quad a, Quad b) noexcept { return {vaddq_f32(a.v, b.v)}; }
        friend Quad operator-(Quad a, Quad b) noexcept { return {vsubq_f32(a.v, b.v)}; }
        friend Quad operator*(Quad a, Quad b) noexcept { return {vmulq_f32(a.v, b.v)}; }

      private:
        static float64x2_t pairs(float32x4_t v) noexcept { return vreinterpretq_f64_f32(v); }
        static float32x4_t pairs(float64x2_t v) noexcept { return vreinterpretq_f32_f64(v); }
    };

    // FMIN and FMAX give NaN where either operand is NaN and order -0 below +0.
    static constexpr bool kMinMaxGiveSecondOperand = false;

    static Double roundToFloat(const Double& v) noexcept { return Double(vcvt_f64_f32(vcvt_f32_f64(v))); }

    static Mask maskOf(const Bits& v) noexcept { return Mask(static_cast<uint64x2_t>(v)); }

    static const char* at(const void* table, uint64_t offset) noexcept
    {
        return static_cast<const char*>(table) + offset;
    }
    static Bits gather(const uint64_t* table, const Bits& offset) noexcept
    {
        const uint64x1_t lane0 = vld1_u64(reinterpret_cast<const uint64_t*>(at(table, vgetq_lane_u64(offset, 0))));
        const uint64x1_t lane1 = vld1_u64(reinterpret_cast<const uint64_t*>(at(table, vgetq_lane_u64(offset, 1))));
        return Bits(vcombine_u64(lane0, lane1));
    }
    static void gatherPairs(const double* table, const Bits& offset, Double& first, Double& second) noexcept
    {
        const float64x2_t lane0 = vld1q_f64(reinterpret_cast<const double*>(at(table, vgetq_lane_u64(offset, 0))));
        const float64x2_t lane1 = vld1q_f64(reinterpret_cast<const double*>(at(table, vgetq_lane_u64(offset, 1))));
        first = Double(vzip1q_f64(lane0, lane1));
        second = Double(vzip2q_f64(lane0, lane1));
    }

    // FCVTZS truncates toward zero as x86's CVTTPD2DQ does; the positions are far inside the
    // 32-bit range, so narrowing the 64-bit results keeps them.
    static void splitRingPositions(const Double& pos, int32_t length, int32_t* below, int32_t* after,
                                   float* weight) noexcept
    {
        const int64x2_t whole = vcvtq_s64_f64(pos);
        const int32x2_t whole32 = vmovn_s64(whole);
        const int32x2_t next = vadd_s32(whole32, vdup_n_s32(1));
        const int32x2_t wrapped = vbic_s32(next, vreinterpret_s32_u32(vceq_s32(next, vdup_n_s32(length))));
        const float32x2_t fraction = vcvt_f32_f64(vsubq_f64(pos, vcvtq_f64_s64(whole)));
        vst1_s32(below, whole32);
        vst1_s32(after, wrapped);
        vst1_f32(weight, fraction);
    }
};

// FZ (bit 24) of FPCR: denormal operands and results of single- and double-precision operations
// become zero, as FTZ with DAZ does on x86-64.
inline void flushDenormals() noexcept
{
    constexpr uint64_t kFlushToZero = uint64_t{1} << 24;
    uint64_t fpcr = 0;
    __asm__ __volatile__("mrs %0, fpcr" : "=r"(fpcr));
    __asm__ __volatile__("msr fpcr, %0" : : "r"(fpcr | kFlushToZero));
}

} // namespace Tolvane::Simd
