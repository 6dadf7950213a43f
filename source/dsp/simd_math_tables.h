#pragma once

// The tables and constants behind the table-driven kernels of simd_math_kernels.h, with N = 128
// entries each. Every value is the double nearest the exact one (worked out to 200 bits), except
// where a comment says it is cut short on purpose.
//
// kExp2Table[j]: the bits of 2^(j/N), less j << 45. Adding round(x N) << 45 to an entry puts
// the integer part of x into the exponent and cancels the j just taken out, so that one integer
// addition gives 2^(round(x N) / N).
//
// kLogTable holds {-1/c, ln c} for the N intervals that the bits of a positive normal argument,
// less kLogOffset, fall into by their top seven mantissa bits: z (the argument scaled by a power
// of two into [0.6855, 1.3711)) lies in interval i = ((bits - kLogOffset) >> 45) mod N. 1/c is
// the reciprocal of the interval's centre rounded to 12 significant bits (so that 1/c times a
// z cut to 41 bits is exact), ln c is -ln(1/c) of that rounded value. 1/c is stored negated
// because the kernels take z out of the argument with its sign bit set (that saves them an
// integer addition); the product is z/c all the same. kLogOffset puts 1.0 inside interval 80
// ([1 - 2^-9, 1 + 2^-8)), whose c is exactly 1 and ln c exactly 0: near 1 the logarithm is then
// the polynomial alone, accurate relative to its small result. Over every interval
// |z/c - 1| < 0.0039368, and |ln c| (when not 0) has an exponent at least that of z/c - 1, which
// the kernels' two-sum of ln c and z/c - 1 relies on. kLog10Table is the same with log10 c.

#include <array>
#include <cstdint>
#include <iterator>

namespace Tolvane::SimdMath::Tables {

inline constexpr int32_t kBits = 7;
inline constexpr int32_t kSize = 1 << kBits;

inline constexpr uint64_t kExp2Table[] = {
    0x3ff0000000000000, 0x3feff63da9fb3335, 0x3fefec9a3e778061, 0x3fefe315e86e7f85, 0x3fefd9b0d3158574,
    0x3fefd06b29ddf6de, 0x3fefc74518759bc8, 0x3fefbe3ecac6f383, 0x3fefb5586cf9890f, 0x3fefac922b7247f7,
    0x3fefa3ec32d3d1a2, 0x3fef9b66affed31b, 0x3fef9301d0125b51, 0x3fef8abdc06c31cc, 0x3fef829aaea92de0,
    0x3fef7a98c8a58e51, 0x3fef72b83c7d517b, 0x3fef6af9388c8dea, 0x3fef635beb6fcb75, 0x3fef5be084045cd4,
    0x3fef54873168b9aa, 0x3fef4d5022fcd91d, 0x3fef463b88628cd6, 0x3fef3f49917ddc96, 0x3fef387a6e756238,
    0x3fef31ce4fb2a63f, 0x3fef2b4565e27cdd, 0x3fef24dfe1f56381, 0x3fef1e9df51fdee1, 0x3fef187fd0dad990,
    0x3fef1285a6e4030b, 0x3fef0cafa93e2f56, 0x3fef06fe0a31b715, 0x3fef0170fc4cd831, 0x3feefc08b26416ff,
    0x3feef6c55f929ff1, 0x3feef1a7373aa9cb, 0x3feeecae6d05d866, 0x3feee7db34e59ff7, 0x3feee32dc313a8e5,
    0x3feedea64c123422, 0x3feeda4504ac801c, 0x3feed60a21f72e2a, 0x3feed1f5d950a897, 0x3feece086061892d,
    0x3feeca41ed1d0057, 0x3feec6a2b5c13cd0, 0x3feec32af0d7d3de, 0x3feebfdad5362a27, 0x3feebcb299fddd0d,
    0x3feeb9b2769d2ca7, 0x3feeb6daa2cf6642, 0x3feeb42b569d4f82, 0x3feeb1a4ca5d920f, 0x3feeaf4736b527da,
    0x3feead12d497c7fd, 0x3feeab07dd485429, 0x3feea9268a5946b7, 0x3feea76f15ad2148, 0x3feea5e1b976dc09,
    0x3feea47eb03a5585, 0x3feea34634ccc320, 0x3feea23882552225, 0x3feea155d44ca973, 0x3feea09e667f3bcd,
    0x3feea012750bdabf, 0x3fee9fb23c651a2f, 0x3fee9f7df9519484, 0x3fee9f75e8ec5f74, 0x3fee9f9a48a58174,
    0x3fee9feb564267c9, 0x3feea0694fde5d3f, 0x3feea11473eb0187, 0x3feea1ed0130c132, 0x3feea2f336cf4e62,
    0x3feea427543e1a12, 0x3feea589994cce13, 0x3feea71a4623c7ad, 0x3feea8d99b4492ed, 0x3feeaac7d98a6699,
    0x3feeace5422aa0db, 0x3feeaf3216b5448c, 0x3feeb1ae99157736, 0x3feeb45b0b91ffc6, 0x3feeb737b0cdc5e5,
    0x3feeba44cbc8520f, 0x3feebd829fde4e50, 0x3feec0f170ca07ba, 0x3feec49182a3f090, 0x3feec86319e32323,
    0x3feecc667b5de565, 0x3feed09bec4a2d33, 0x3feed503b23e255d, 0x3feed99e1330b358, 0x3feede6b5579fdbf,
    0x3feee36bbfd3f37a, 0x3feee89f995ad3ad, 0x3feeee07298db666, 0x3feef3a2b84f15fb, 0x3feef9728de5593a,
    0x3feeff76f2fb5e47, 0x3fef05b030a1064a, 0x3fef0c1e904bc1d2, 0x3fef12c25bd71e09, 0x3fef199bdd85529c,
    0x3fef20ab5fffd07a, 0x3fef27f12e57d14b, 0x3fef2f6d9406e7b5, 0x3fef3720dcef9069, 0x3fef3f0b555dc3fa,
    0x3fef472d4a07897c, 0x3fef4f87080d89f2, 0x3fef5818dcfba487, 0x3fef60e316c98398, 0x3fef69e603db3285,
    0x3fef7321f301b460, 0x3fef7c97337b9b5f, 0x3fef864614f5a129, 0x3fef902ee78b3ff6, 0x3fef9a51fbc74c83,
    0x3fefa4afa2a490da, 0x3fefaf482d8e67f1, 0x3fefba1bee615a27, 0x3fefc52b376bba97, 0x3fefd0765b6e4540,
    0x3fefdbfdad9cbe14, 0x3fefe7c1819e90d8, 0x3feff3c22b8f71f1,
};

// Bits of positive doubles are offset by this before taking k and the interval.
inline constexpr uint64_t kLogOffset = 0x3fe5f00000000000;
// -1/c of each interval, shared by both logarithms.
inline constexpr double kNegInvC[] = {
    -0x1.7460000000000p+0, -0x1.7240000000000p+0, -0x1.7020000000000p+0, -0x1.6e20000000000p+0, -0x1.6c20000000000p+0,
    -0x1.6a20000000000p+0, -0x1.6820000000000p+0, -0x1.6620000000000p+0, -0x1.6420000000000p+0, -0x1.6240000000000p+0,
    -0x1.6060000000000p+0, -0x1.5e80000000000p+0, -0x1.5ca0000000000p+0, -0x1.5ac0000000000p+0, -0x1.58e0000000000p+0,
    -0x1.5720000000000p+0, -0x1.5560000000000p+0, -0x1.53a0000000000p+0, -0x1.51e0000000000p+0, -0x1.5020000000000p+0,
    -0x1.4e60000000000p+0, -0x1.4ca0000000000p+0, -0x1.4b00000000000p+0, -0x1.4960000000000p+0, -0x1.47a0000000000p+0,
    -0x1.4600000000000p+0, -0x1.4460000000000p+0, -0x1.42e0000000000p+0, -0x1.4140000000000p+0, -0x1.3fc0000000000p+0,
    -0x1.3e20000000000p+0, -0x1.3ca0000000000p+0, -0x1.3b20000000000p+0, -0x1.39a0000000000p+0, -0x1.3820000000000p+0,
    -0x1.36a0000000000p+0, -0x1.3520000000000p+0, -0x1.33a0000000000p+0, -0x1.3240000000000p+0, -0x1.30e0000000000p+0,
    -0x1.2f60000000000p+0, -0x1.2e00000000000p+0, -0x1.2ca0000000000p+0, -0x1.2b40000000000p+0, -0x1.29e0000000000p+0,
    -0x1.2880000000000p+0, -0x1.2740000000000p+0, -0x1.25e0000000000p+0, -0x1.24a0000000000p+0, -0x1.2340000000000p+0,
    -0x1.2200000000000p+0, -0x1.20c0000000000p+0, -0x1.1f80000000000p+0, -0x1.1e20000000000p+0, -0x1.1d00000000000p+0,
    -0x1.1bc0000000000p+0, -0x1.1a80000000000p+0, -0x1.1940000000000p+0, -0x1.1820000000000p+0, -0x1.16e0000000000p+0,
    -0x1.15c0000000000p+0, -0x1.1480000000000p+0, -0x1.1360000000000p+0, -0x1.1240000000000p+0, -0x1.1120000000000p+0,
    -0x1.0fe0000000000p+0, -0x1.0ec0000000000p+0, -0x1.0dc0000000000p+0, -0x1.0ca0000000000p+0, -0x1.0b80000000000p+0,
    -0x1.0a60000000000p+0, -0x1.0960000000000p+0, -0x1.0840000000000p+0, -0x1.0740000000000p+0, -0x1.0620000000000p+0,
    -0x1.0520000000000p+0, -0x1.0420000000000p+0, -0x1.0300000000000p+0, -0x1.0200000000000p+0, -0x1.0100000000000p+0,
    -0x1.0000000000000p+0, -0x1.fc00000000000p-1, -0x1.f820000000000p-1, -0x1.f440000000000p-1, -0x1.f080000000000p-1,
    -0x1.ecc0000000000p-1, -0x1.e920000000000p-1, -0x1.e580000000000p-1, -0x1.e1e0000000000p-1, -0x1.de60000000000p-1,
    -0x1.dae0000000000p-1, -0x1.d780000000000p-1, -0x1.d420000000000p-1, -0x1.d0c0000000000p-1, -0x1.cd80000000000p-1,
    -0x1.ca40000000000p-1, -0x1.c720000000000p-1, -0x1.c400000000000p-1, -0x1.c0e0000000000p-1, -0x1.bde0000000000p-1,
    -0x1.bac0000000000p-1, -0x1.b7e0000000000p-1, -0x1.b4e0000000000p-1, -0x1.b200000000000p-1, -0x1.af20000000000p-1,
    -0x1.ac60000000000p-1, -0x1.a980000000000p-1, -0x1.a6e0000000000p-1, -0x1.a420000000000p-1, -0x1.a160000000000p-1,
    -0x1.9ec0000000000p-1, -0x1.9c20000000000p-1, -0x1.99a0000000000p-1, -0x1.9700000000000p-1, -0x1.9480000000000p-1,
    -0x1.9200000000000p-1, -0x1.8fa0000000000p-1, -0x1.8d40000000000p-1, -0x1.8ac0000000000p-1, -0x1.8860000000000p-1,
    -0x1.8620000000000p-1, -0x1.83c0000000000p-1, -0x1.8180000000000p-1, -0x1.7f40000000000p-1, -0x1.7d00000000000p-1,
    -0x1.7ae0000000000p-1, -0x1.78a0000000000p-1, -0x1.7680000000000p-1,
};
// ln c of each interval.
inline constexpr double kLnC[] = {
    -0x1.7fb7a3b5815c7p-2, -0x1.79db6681afacbp-2, -0x1.73f686ae42e72p-2,
    -0x1.6e626e6aa9973p-2, -0x1.68c68395480f6p-2, -0x1.6322b01ee61c0p-2,
    -0x1.5d76dd9a778d0p-2, -0x1.57c2f53b05209p-2, -0x1.5206dfd186716p-2,
    -0x1.4c9f09e152c3cp-2, -0x1.472fdbe4fd3f2p-2, -0x1.41b941cce0beep-2,
    -0x1.3c3b2736b3f61p-2, -0x1.36b5776bc1117p-2, -0x1.31281d5f10fa4p-2,
    -0x1.2bf287cc41362p-2, -0x1.26b620935063cp-2, -0x1.2172d5c2abbbbp-2,
    -0x1.1c2895218f2c0p-2, -0x1.16d74c2e8ac66p-2, -0x1.117ee81dfe4c4p-2,
    -0x1.0c1f55d88a8a1p-2, -0x1.071b85fcd590dp-2, -0x1.021164a9290ddp-2,
    -0x1.f939c4e72d59dp-3, -0x1.ef0adcbdc5936p-3, -0x1.e4ceeda61dda6p-3,
    -0x1.db50da24bd322p-3, -0x1.d0fb7f2255e51p-3, -0x1.c765b9e4d68d6p-3,
    -0x1.bcf6736f7d6c7p-3, -0x1.b34885022e81ep-3, -0x1.a98ed238b8089p-3,
    -0x1.9fc93e5409c31p-3, -0x1.95f7ac2b3b4f5p-3, -0x1.8c19fe2982058p-3,
    -0x1.8230164c1a332p-3, -0x1.7839d62023552p-3, -0x1.6f0d28ae56b4cp-3,
    -0x1.65d5e99cc3c47p-3, -0x1.5bbc05f140486p-3, -0x1.526e5e3a1b438p-3,
    -0x1.4915d832fb562p-3, -0x1.3fb25a59528cbp-3, -0x1.3643cad0588f1p-3,
    -0x1.2cca0f5f5f251p-3, -0x1.2423113ba50e3p-3, -0x1.1a93b7d42f611p-3,
    -0x1.11d8e5e290472p-3, -0x1.08338affa282ap-3, -0x1.fec9131dbeabbp-4,
    -0x1.ed1794e83780cp-4, -0x1.db5270187d927p-4, -0x1.c7af7a8472d76p-4,
    -0x1.b78c82bb0eda1p-4, -0x1.a58b60c2b2324p-4, -0x1.9375e55595edep-4,
    -0x1.814be23f8c036p-4, -0x1.70e12b325c82ap-4, -0x1.5e8fa4d8591c7p-4,
    -0x1.4e01108a35ae6p-4, -0x1.3b87598b1b6eep-4, -0x1.2ad449eff2316p-4,
    -0x1.1a0fba1bf8a52p-4, -0x1.0939853a1cc8cp-4, -0x1.ecdf0f87b6168p-5,
    -0x1.cae72fb95c20bp-5, -0x1.ac97221711f8dp-5, -0x1.8a5a9cc614ca4p-5,
    -0x1.67f94f094bd98p-5, -0x1.4572e981cad90p-5, -0x1.26a32a86d2f72p-5,
    -0x1.03d5d85e73eefp-5, -0x1.c98d18d00c814p-6, -0x1.83624fba83bd7p-6,
    -0x1.44c28d451662cp-6, -0x1.05e547826bc91p-6, -0x1.7dc475f810a77p-7,
    -0x1.fe02a6b106789p-8, -0x1.ff00aa2b10bc0p-9, 0x0.0p+0,
    0x1.010157588de71p-7,  0x1.fbea8b13c03d9p-7,  0x1.7c61b1cf5dee0p-6,
    0x1.f7a9b16782856p-6,  0x1.39f07ba0ebd62p-5,  0x1.766d923c20ff8p-5,
    0x1.b35dd9b58baadp-5,  0x1.f0c30c1116351p-5,  0x1.163d6ef957a03p-4,
    0x1.345179b63dd42p-4,  0x1.518874226130ap-4,  0x1.6ef528c056a2cp-4,
    0x1.8c985e9b9ec84p-4,  0x1.a956d3ecade63p-4,  0x1.c6494a2e418a6p-4,
    0x1.e2507702af03bp-4,  0x1.fe89139dbd566p-4,  0x1.0d79e7cd48e5ap-3,
    0x1.1b35ae3b81dbfp-3,  0x1.299d30c606ea7p-3,  0x1.36f4c27577593p-3,
    0x1.44f8b726f8efbp-3,  0x1.527e5e4a1b58dp-3,  0x1.601b076e7a8a9p-3,
    0x1.6d35fee52b83bp-3,  0x1.7b0091651528cp-3,  0x1.87ad07c493478p-3,
    0x1.9509aa0044f8fp-3,  0x1.a27cc30640ecbp-3,  0x1.af6895610dbaep-3,
    0x1.bc69684aee63ep-3,  0x1.c8df7cb9a8f77p-3,  0x1.d60a17f903515p-3,
    0x1.e2a877a6b2c12p-3,  0x1.ef5ade4dcffe6p-3,  0x1.fb7d86eee3b90p-3,
    0x1.03d95a1d67686p-2,  0x1.0a504e97bb40cp-2,  0x1.107e404ab0f81p-2,
    0x1.1661caecb9ba4p-2,  0x1.1ca28c64bae54p-2,  0x1.22981fbef797bp-2,
    0x1.2896a13e086a4p-2,  0x1.2e9e2bce12286p-2,  0x1.34585a594b8adp-2,
    0x1.3a71c56bb48c6p-2,  0x1.403d086cea79cp-2,
};
// log10 c of each interval.
inline constexpr double kLog10C[] = {
    -0x1.4d4aeaff2cbc7p-3, -0x1.4833d3acc82f2p-3,  -0x1.43153c3add7cep-3,
    -0x1.3e3cced2fa115p-3, -0x1.395d9602325c7p-3,  -0x1.34777e9f698cfp-3,
    -0x1.2f8a753003532p-3, -0x1.2a9665e6131bfp-3,  -0x1.259b3c9e7e489p-3,
    -0x1.20e9409bf5dc9p-3, -0x1.1c30e39c64a32p-3,  -0x1.1772143306dc6p-3,
    -0x1.12acc0ab50c71p-3, -0x1.0de0d707623b9p-3,  -0x1.090e44fe6f878p-3,
    -0x1.0487eed44c789p-3, -0x1.fff758d39a972p-4,  -0x1.f6d2dc5209512p-4,
    -0x1.eda2487c5ddcdp-4, -0x1.e4657d2cd2c07p-4,  -0x1.db1c59bcc17b1p-4,
    -0x1.d1c6bd01ee00dp-4, -0x1.c910874e09f98p-4,  -0x1.c04f57c577808p-4,
    -0x1.b6d55be029a24p-4, -0x1.adfd07416be07p-4,  -0x1.a51961f395842p-4,
    -0x1.9cdaa52fcdf93p-4, -0x1.93e0eb2d852c9p-4,  -0x1.8b8d99c85f867p-4,
    -0x1.827d5c4bc75d2p-4, -0x1.7a150e8414fe2p-4,  -0x1.71a2883bb61a6p-4,
    -0x1.6925b07aaa5dap-4, -0x1.609e6ded020a6p-4,  -0x1.580ca6e11875fp-4,
    -0x1.4f704145c389fp-4, -0x1.46c922a877f9bp-4,  -0x1.3ed1199a5e425p-4,
    -0x1.36cfe27900eafp-4, -0x1.2e09cf49d1907p-4,  -0x1.25f5215eb594ap-4,
    -0x1.1dd702c404d27p-4, -0x1.15af5d5161313p-4,  -0x1.0d7e1a900d95dp-4,
    -0x1.054323b97a948p-4, -0x1.fb7e714f13f0cp-5,  -0x1.eae2f6278a098p-5,
    -0x1.dbb8ae706b9d8p-5, -0x1.caf6f8ec700e9p-5,  -0x1.bba9a058dfd84p-5,
    -0x1.ac4b5bd523209p-5, -0x1.9cdc05cad4042p-5,  -0x1.8bcda948ad11fp-5,
    -0x1.7dc98c51c8242p-5, -0x1.6e261b3879379p-5,  -0x1.5e70fd3ee6b34p-5,
    -0x1.4eaa0a433d03ep-5, -0x1.40679bb1d7b2dp-5,  -0x1.307e56b421a0fp-5,
    -0x1.221cc166684ddp-5, -0x1.121093ce3a205p-5,  -0x1.038f4e7d013c0p-5,
    -0x1.e9fdab663f7ffp-6, -0x1.ccbe12e5324b1p-6,  -0x1.ac1a43e433b2dp-6,
    -0x1.8e991ff31a8b2p-6, -0x1.7444d403f0aa5p-6,  -0x1.56880fea9f813p-6,
    -0x1.38ab58d173e91p-6, -0x1.1aae69c7a30c1p-6,  -0x1.ffd6687aebe77p-7,
    -0x1.c361551c01a7ep-7, -0x1.8d6c83e9ba771p-7,  -0x1.507a3cf1182e7p-7,
    -0x1.1a153a84f2934p-7, -0x1.c6f594542be91p-8,  -0x1.4b99563d2a1bdp-8,
    -0x1.bafd47221ed26p-9, -0x1.bbd9e9482af09p-10, 0x0.0p+0,
    0x1.be76bd77b4fc3p-9,  0x1.b92b9ed83158dp-8,   0x1.4a6530d9e4a54p-7,
    0x1.b579db6dec358p-7,  0x1.10af2d63ea6d3p-6,   0x1.45395aa712624p-6,
    0x1.7a27959ec91aap-6,  0x1.af7b5e39094ebp-6,   0x1.e35a331cd985cp-6,
    0x1.0bcd4572d84f4p-5,  0x1.252d6de1564c1p-5,   0x1.3ebc410db0cacp-5,
    0x1.587a6bdb4ae04p-5,  0x1.7171e59efcb5fp-5,   0x1.8a968adb9a21dp-5,
    0x1.a2eed201552dcp-5,  0x1.bb7209d1e24e5p-5,   0x1.d420cad4cc9e1p-5,
    0x1.ebfc51ba1076cp-5,  0x1.0281170d6a6fdp-4,   0x1.0e17d0cf0be7fp-4,
    0x1.1a4446458f78fp-4,  0x1.2603072a25f82p-4,   0x1.31d5c40cfe845p-4,
    0x1.3d37da534d99ap-4,  0x1.4932780c56fe2p-4,   0x1.543492bb1ec47p-4,
    0x1.5fcfb2a78bfefp-4,  0x1.6b7e55a6a29b4p-4,   0x1.76b778d4aa701p-4,
    0x1.8202da07beb34p-4,  0x1.8cd5b844e5bbdp-4,   0x1.9845642fac8f0p-4,
    0x1.a33b4222456f1p-4,  0x1.ae4285509950bp-4,   0x1.b8ccee237d753p-4,
    0x1.c3676ca75d44ap-4,  0x1.cea2602e9e0dfp-4,   0x1.d95e7e8088a35p-4,
    0x1.e3995cade1ee6p-4,  0x1.ee7628d919f19p-4,   0x1.f8d05b16a6d47p-4,
    0x1.019d08623fbd2p-3,  0x1.06d9bc53c2941p-3,   0x1.0bd33eb7ea3eep-3,
    0x1.111f79c46b494p-3,  0x1.1627d2079e731p-3,
};

// {-1/c, log c} side by side for each interval, so that one 16-byte load fetches both.
constexpr std::array<double, 2 * kSize> withNegInvC(const double (&logC)[kSize])
{
    std::array<double, 2 * kSize> pairs{};
    for (int32_t i = 0; i < kSize; ++i) {
        pairs[2 * i] = kNegInvC[i];
        pairs[2 * i + 1] = logC[i];
    }
    return pairs;
}
alignas(16) inline constexpr std::array<double, 2 * kSize> kLogTable = withNegInvC(kLnC);
alignas(16) inline constexpr std::array<double, 2 * kSize> kLog10Table = withNegInvC(kLog10C);
// The kernels read the tables through these addresses, fixed at compile time: a call to
// std::array::data() from the AVX2 file would be compiled there with AVX2 when not inlined.
inline constexpr const double* kLogPairs = kLogTable.data();
inline constexpr const double* kLog10Pairs = kLog10Table.data();
static_assert(std::size(kExp2Table) == kSize && std::size(kNegInvC) == kSize && std::size(kLnC) == kSize &&
              std::size(kLog10C) == kSize);

// N/ln 2, and ln 2/N in two parts, the first with 34 significant bits so that k times it is exact
// for |k| < 2^19.
inline constexpr double kInvLn2N = 0x1.71547652b82fep+7; // 184.66496523378731
inline constexpr double kLn2HiN = 0x1.62e42fef80000p-8;  // 0.0054152123479980219
inline constexpr double kLn2LoN = 0x1.1cf79abc9e3b4p-43; // 1.2655086083325438e-13

// N log2(10), and log10(2)/N in two parts as above.
inline constexpr double kLog2Of10N = 0x1.a934f0979a371p+8;     // 425.20679614558236
inline constexpr double kLog10Of2HiN = 0x1.3441350a00000p-9;   // 0.0023517968411397305
inline constexpr double kLog10Of2LoN = -0x1.0c0219dc1da99p-46; // -1.4877444114972089e-14

// e^r - 1, 2^r - 1 and 10^r - 1 to r^5: the coefficients (ln b)^i / i! (e's first, 1, is
// no multiplication).
inline constexpr double kExp10C1 = 0x1.26bb1bbb55516p+1; // 2.3025850929940459
inline constexpr double kExp10C2 = 0x1.53524c73cea69p+1; // 2.6509490552391992
inline constexpr double kExp10C3 = 0x1.0470591de2ca4p+1; // 2.034678592293476
inline constexpr double kExp10C4 = 0x1.2bd7609fd98c4p+0; // 1.1712551489122669
inline constexpr double kExp10C5 = 0x1.1429ffd1d4d76p-1; // 0.5393829291955814
inline constexpr double kExp2C1 = 0x1.62e42fefa39efp-1;  // 0.69314718055994529
inline constexpr double kExp2C2 = 0x1.ebfbdff82c58fp-3;  // 0.24022650695910072
inline constexpr double kExp2C3 = 0x1.c6b08d704a0c0p-5;  // 0.055504108664821583
inline constexpr double kExp2C4 = 0x1.3b2ab6fba4e77p-7;  // 0.0096181291076284769
inline constexpr double kExp2C5 = 0x1.5d87fe78a6731p-10; // 0.0013333558146428443
inline constexpr double kExpC2 = 0x1.0000000000000p-1;   // 0.5
inline constexpr double kExpC3 = 0x1.5555555555555p-3;   // 0.16666666666666666
inline constexpr double kExpC4 = 0x1.5555555555555p-5;   // 0.041666666666666664
inline constexpr double kExpC5 = 0x1.1111111111111p-7;   // 0.0083333333333333332

// ln 2 in two parts, the first with 42 significant bits, so that k times it is exact for
// |k| < 2^11.
inline constexpr double kLn2Hi = 0x1.62e42fefa3800p-1;  // 0.69314718055989033
inline constexpr double kLn2Lo = 0x1.ef35793c76730p-45; // 5.4979230187083712e-14

// ln(1 + r) - r = r^2 (C2 + C3 r + ... + C6 r^4) for |r| < 0.0039368, and log10(1 + r) =
// r / ln 10 + r^2 (D2 + ... + D6 r^4): fitted to (ln(1 + r) - r) / r^2 by a Chebyshev series of
// degree 4 over that interval in 60-digit arithmetic (the D are those times 1/ln 10, rounded once).
// The polynomial is within 3.4e-17 |r| of ln(1 + r) - r, a third of an ulp of the result where
// c = 1 and far less elsewhere.
inline constexpr double kLogC2 = -0x1.0000000000000p-1; // -0.5
inline constexpr double kLogC3 = 0x1.55555555262bep-2;  // 0.33333333332260995
inline constexpr double kLogC4 = -0x1.ffffffffad777p-3; // -0.24999999999061703
inline constexpr double kLogC5 = 0x1.999b0d0fbdbc3p-3;  // 0.20000276760376154
inline constexpr double kLogC6 = -0x1.55569a5cbc49bp-3; // -0.16666908832079205
inline constexpr double kLog10C2 = -0x1.bcb7b1526e50ep-3;
inline constexpr double kLog10C3 = 0x1.287a7636cb3f1p-3;
inline constexpr double kLog10C4 = -0x1.bcb7b15226a0ep-4;
inline constexpr double kLog10C5 = 0x1.63c76a1addc39p-4;
inline constexpr double kLog10C6 = -0x1.287b9087fc348p-4;
inline constexpr double kInvLn10 = 0x1.bcb7b1526e50ep-2; // 0.43429448190325182
// log10(2) in two parts, the first with 42 significant bits, so that k times it is exact for
// |k| < 2^11.
inline constexpr double kLog10Of2Hi = 0x1.34413509f7000p-2;
inline constexpr double kLog10Of2Lo = 0x1.3fde623e2566bp-43;

} // namespace Tolvane::SimdMath::Tables
