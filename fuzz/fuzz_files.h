#pragma once

// A private scratch folder for the targets that hand their input to code that reads files.

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"

namespace Tolvane::Fuzz {

// Writes the input to a file of its own (one per process, reused for every input) and
// returns its path.
inline const std::string& writeInputFile(const uint8_t* data, size_t size, const char* name)
{
    static const std::string folder = [] {
        const char* base =
            access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
        std::string pattern = std::string(base) + "/tolvane-fuzz-XXXXXX";
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        return pattern;
    }();
    static const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size);
    FUZZ_CHECK(std::fclose(file) == 0);
    return path;
}

} // namespace Tolvane::Fuzz
