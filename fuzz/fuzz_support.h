#pragma once

// Shared pieces of the fuzz targets: a hard check that stops the run with a message (the
// input is then kept as a crash), and the state stream read independently of the code
// under test, so the targets can tell what a stream should have done.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);                         \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)

namespace Tolvane::Fuzz {

struct StateEntry {
    int32_t id = 0;
    double value = 0.0;
};

// What a reader of the state format takes from `bytes`: the entries it reads before the stream
// ends, and whether the stream was complete (a version, a count and every announced entry).
struct ParsedState {
    bool complete = false;
    bool headerRead = false;
    int32_t version = 0;
    int32_t count = 0;
    std::vector<StateEntry> entries;
};

inline ParsedState parseState(const uint8_t* data, size_t size)
{
    ParsedState parsed;
    if (size < 8)
        return parsed;
    std::memcpy(&parsed.version, data, 4);
    std::memcpy(&parsed.count, data + 4, 4);
    parsed.headerRead = true;
    size_t offset = 8;
    for (int32_t k = 0; k < parsed.count; ++k) {
        if (size - offset < 12)
            return parsed;
        StateEntry entry;
        std::memcpy(&entry.id, data + offset, 4);
        std::memcpy(&entry.value, data + offset + 4, 8);
        parsed.entries.push_back(entry);
        offset += 12;
    }
    parsed.complete = true;
    return parsed;
}

inline bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof(double)) == 0;
}

} // namespace Tolvane::Fuzz
