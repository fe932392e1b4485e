/*
 * Answers the host's services with fixed results and no user interaction, and sends every piece to
 * one static sink. A line goes in with a single copy when it fits before the buffer's end, and
 * otherwise through a loop that wraps to the start. Old bytes are overwritten, so just the running
 * total outlasts them. The sink has no lock, so lines must come from one thread at a time.
 */
#include "bench/null_host.h"

#include <cstring>

#include "seam/host_services.h"
#include "seam/record_format.h"

// The sink: lines are copied into one buffer that starts over when full,
// which costs what gathering them for a real piece costs.
struct HostFile {
    char buffer[1 << 20];
    std::size_t used = 0;
    std::uint64_t total = 0;
};

namespace {

HostFile sink;

void take(const char* data, std::size_t size) {
    while (size > 0) {
        // A full buffer is rewound when the next byte arrives. With 10 bytes free, a 25-byte line
        // puts 10 at the end and 15 at the start.
        if (sink.used == sizeof sink.buffer) sink.used = 0;
        const std::size_t room = sizeof sink.buffer - sink.used;
        const std::size_t part = size < room ? size : room;
        std::memcpy(sink.buffer + sink.used, data, part);
        sink.used += part;
        data += part;
        size -= part;
    }
}

}  // namespace

std::uint64_t null_sink_bytes() { return sink.total; }

// Sets nothing but the file pointer; the caller prepares the other fields.
void open_null_piece(PieceOutput& output) { output.section_file = &sink; }

double tol = k_default_tolerance;

extern "C" const char* current_dir(void) { return "/"; }
extern "C" void UpdateStatusBarText(const char*) {}
extern "C" unsigned char KeyPress(std::int16_t) { return 0; }
extern "C" unsigned char PromptForFileToOpen(const char*, const char*, const char*, int, int,
                                             void*, void*, const char**) {
    return 0;
}
// Reports failure and leaves the result unwritten.
extern "C" void get_b_real(const char*, double, double, double*, unsigned char* ok) { *ok = 0; }
extern "C" void message_box_ok(const char*, const char*, std::int16_t, void*) {}
extern "C" unsigned char message_box_yes_no(const char*, const char*, std::int16_t, void*) {
    return 0;
}
extern "C" void cleartextall(void) {}
extern "C" void write_int(std::int32_t, std::int16_t) {}

extern "C" unsigned char file_exists(const char*, int) { return 0; }
extern "C" HostFile* fopen_hl(const char*, const char*, const char*, unsigned char* ok) {
    *ok = 1;
    // Opening resets neither position nor total, so files open together share both.
    return &sink;
}
extern "C" unsigned char fputln_hl(HostFile*, const char* line, std::size_t size) {
    sink.total += size + k_line_end_size;
    // The subtraction cannot wrap, since used never exceeds the buffer size. An exact fit is taken
    // here and leaves the buffer full for take to rewind.
    if (size + k_line_end_size <= sizeof sink.buffer - sink.used) {
        // As the piece files do: one copy and the line end.
        char* const at = sink.buffer + sink.used;
        std::memcpy(at, line, size);
        std::memcpy(at + size, k_line_end.data(), k_line_end_size);
        sink.used += size + k_line_end_size;
        return 1;
    }
    take(line, size);
    take(k_line_end.data(), k_line_end_size);
    return 1;
}
extern "C" void fclose_hl(HostFile*, unsigned char* ok) { *ok = 1; }
extern "C" void fdiscard_hl(HostFile*) {}
extern "C" void reduce_filename(const char* path, HostText* directory, HostText* name,
                                HostText* extension) {
    // The whole path becomes the name; directory and extension are empty views, and all three
    // point into the caller's string.
    const std::size_t size = std::strlen(path);
    *directory = {path, 0};
    *name = {path, size};
    *extension = {path + size, 0};
}
