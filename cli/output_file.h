#pragma once

// How tolvane puts an output file in place: written to a hidden temporary file beside it, which
// becomes the output (renamed over it) only when everything succeeded, and which an interrupt
// (Ctrl-C, SIGTERM) removes before the program ends.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace Tolvane::Cli {

// The file writing `path` reaches: a symbolic link's final target (which need not exist yet),
// so that the link stays a link and its target gets the new contents.
std::string resolveOutputPath(const std::string& path);

// Removes the hidden temporary files (".NAME.tolvane-PID-N.tmp") that renders cut off part-way
// left beside the files `finalPaths` name; one look at each folder.
void removeStrayTemporaries(const std::vector<std::string>& finalPaths);

// A hidden temporary file beside `finalPath` (".NAME.tolvane-PID-N.tmp"), known to the interrupt
// handlers from construction until it is moved into place or removed.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::string& finalPath);
    ~TemporaryFile(); // removes the file unless committed; close it first
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::string& path() const { return temporaryPath; }
    // Moves the finished (closed) file to the final path. A file it replaces keeps its
    // permissions; with `noClobber` an existing file is never replaced (checked atomically).
    bool commit(bool noClobber, std::string& error);

  private:
    std::string finalPath;
    std::string temporaryPath;
    int slot = -1;
    bool committed = false;
};

// Float frames kept in a hidden temporary file beside `finalPath` (removed like the output's own
// temporary file) to be read back once: a render that must be measured whole before it is
// written, at any length, without holding it in memory.
class SpoolFile {
  public:
    SpoolFile(const std::string& finalPath, int32_t channels);
    ~SpoolFile();
    SpoolFile(const SpoolFile&) = delete;
    SpoolFile& operator=(const SpoolFile&) = delete;

    bool write(const float* interleaved, int64_t frames, std::string& error);
    // From the start again, for reading.
    bool rewind(std::string& error);
    // Up to `frames` frames; 0 at the end, -1 when reading failed.
    int64_t read(float* interleaved, int64_t frames);

  private:
    TemporaryFile temporary;
    std::FILE* file = nullptr;
    int openErrno = 0;
    int32_t channels;
};

// Installs handlers so that SIGINT and SIGTERM remove every temporary file and end the program
// with 130 or 143 (on Windows, Ctrl-C and Ctrl-Break or closing the console ask the render to
// stop at its next block; it then removes its file and the program ends with 130 or 143).
void installInterruptHandlers();
// Windows: nonzero (the exit status to end with) once an interrupt was asked for.
int interruptRequested();

} // namespace Tolvane::Cli
