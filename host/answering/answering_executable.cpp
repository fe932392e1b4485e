// The answering host's services of the host executable.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "answering/answering_host.h"
#include "seam/host_services.h"

namespace {

std::atomic<bool> escape_requested{false};
std::string working_directory;

}  // namespace

// Nothing sets the flag back, so once this has run every later KeyPress(27) answers 1.
void answering_request_escape() { escape_requested.store(true); }

// The pointer returned is working_directory's storage and the next call overwrites it: copy the
// text to keep it longer.
extern "C" const char* current_dir(void) {
    std::error_code error;
    const std::filesystem::path here = std::filesystem::current_path(error);
    working_directory = error ? std::string() : here.string();
    const char separator = static_cast<char>(std::filesystem::path::preferred_separator);
    // After an error the text is empty and becomes the separator alone; a root that already ends
    // in one gets no second.
    if (working_directory.empty() || working_directory.back() != separator) {
        working_directory.push_back(separator);
    }
    return working_directory.c_str();
}

extern "C" void UpdateStatusBarText(const char* text) { std::printf("%s\n", text); }

extern "C" unsigned char KeyPress(std::int16_t key) {
    return key == 27 && escape_requested.load() ? 1 : 0;
}
