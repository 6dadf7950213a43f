#pragma once

// Whether this test program (and so the module it loads) is built with a sanitizer: such a
// module cannot load into an uninstrumented third-party host (Ardour, lv2file).

namespace Tolvane::Test {

inline constexpr bool kSanitizerBuild =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    true;
#else
    false;
#endif

} // namespace Tolvane::Test
