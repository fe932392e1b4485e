#include "fuzz/fuzz_files.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

void write_whole_file(const std::string& path, const char* data, std::size_t size, mode_t mode) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    bool good = fd >= 0;
    while (good && size > 0) {
        const ssize_t put = write(fd, data, size);
        good = put > 0;
        if (good) {
            data += put;
            size -= static_cast<std::size_t>(put);
        }
    }
    if (fd >= 0) close(fd);
    if (!good) {
        std::perror(path.c_str());
        std::abort();
    }
}
