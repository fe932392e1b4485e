// Files the fuzz targets write for the code under test to read.
#pragma once

#include <cstddef>
#include <string>
#include <sys/types.h>

// The file at `path` that holds each run's input: made once and kept open,
// each input written over the last at its start (and the file cut to its
// size), so a run neither creates nor opens the file again (unless it was
// removed or replaced meanwhile). Failing to write it aborts with the
// system's reason, since a target that cannot write its input tests nothing.
class InputFile {
public:
    InputFile(std::string path, mode_t mode);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    const std::string& path() const { return path_; }
    // Makes the file hold exactly `size` bytes of `data`.
    void write(const char* data, std::size_t size);

private:
    void reopen();

    std::string path_;
    mode_t mode_;
    int fd_ = -1;
    std::size_t size_ = 0;  // of the file now
};
