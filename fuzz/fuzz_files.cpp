#include "fuzz/fuzz_files.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

[[noreturn]] void cannot_write(const std::string& path) {
    std::perror(path.c_str());
    std::abort();
}

}  // namespace

InputFile::InputFile(std::string path, mode_t mode) : path_(std::move(path)), mode_(mode) { reopen(); }

void InputFile::reopen() {
    if (fd_ >= 0) close(fd_);
    fd_ = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode_);
    if (fd_ < 0) cannot_write(path_);
    size_ = 0;
}

InputFile::~InputFile() {
    if (fd_ >= 0) close(fd_);
}

void InputFile::write(const char* data, std::size_t size) {
    // Should the file have been removed or replaced, the name gets a new one.
    struct stat info {};
    if (fstat(fd_, &info) != 0 || info.st_nlink == 0) reopen();
    std::size_t done = 0;
    while (done < size) {
        const ssize_t put = pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
        if (put <= 0) cannot_write(path_);
        done += static_cast<std::size_t>(put);
    }
    // Only a shorter input leaves bytes of the last one to cut off.
    if (size < size_ && ftruncate(fd_, static_cast<off_t>(size)) != 0) cannot_write(path_);
    size_ = size;
}
