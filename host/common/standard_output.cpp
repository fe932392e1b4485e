// The hosts' results on stdout: each written and flushed at once, and the
// first failure kept with the system's reason, so that the host can report
// it and fail when it ends (`tqxsplit --plan > /dev/full`).
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/host_common.h"

namespace {

std::string stdout_error;
bool diverted = false;

}  // namespace

void host_write_stdout(const std::string& text) {
    if (diverted) {
        std::fwrite(text.data(), 1, text.size(), stderr);
        std::fflush(stderr);
        return;
    }
    errno = 0;
    const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
    const bool flushed = std::fflush(stdout) == 0;
    if ((written && flushed) || !stdout_error.empty()) return;
    stdout_error = errno != 0 ? std::strerror(errno) : "the write failed";
}

void host_divert_stdout_to_stderr() { diverted = true; }

const std::string& host_stdout_error() { return stdout_error; }
