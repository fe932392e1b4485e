// Fuzz target: one whole split, through the scripted host, of arbitrary
// input bytes with a size and a tolerance taken from the data, then the
// checks that must hold after every run:
//  - the run completed (the host saw the count and the completion message),
//    or, when a piece could not be written whole, it stopped with the
//    output error and no completion message;
//  - the folder holds the input and the pieces 1..count, nothing else
//    (no temporary file left);
//  - the round-trip check passes: every piece whole, with its trailer and
//    (after the first) its header, and every input record copied byte for
//    byte, in order, once, or dropped by the rules.
// A failed check prints the problem and aborts, which the fuzzer reports.
//
// Data layout: the low six bits of byte 0 pick the piece size and its top
// two bits a limit on the size of any file written (none, or a few KB: a
// piece past it fails to write, as on a full disk); the low half of byte 1 the
// tolerance and its high half when Escape is pressed (never, or at one of 15
// polls, one poll per record); the rest is the input file. A run stopped by
// Escape still completes, and its pieces hold a prefix of the input.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "host/inspect/roundtrip.h"
#include "host/test/scripted_host.h"
#include "seam/host_services.h"
#include "seam/module_exports.h"
#include "shell/sectioning_command.h"

namespace {

namespace fs = std::filesystem;

// Tolerances worth trying: the default, zero, tiny, coarse, negative, huge.
constexpr double k_tolerances[16] = {k_default_tolerance, 0.0,  1e-9, 0.001, 0.25, 0.5,  1.0,   10.0,
                                     -k_default_tolerance, -0.5, 1e-12, 2.5,  1e30, 0.01, 0.125, 1e-5};

// The run's folder, /dev/shm/tqx-fuzz/PID (or under the temporary folder).
// Fuzzing processes that the fuzzer killed leave theirs behind; those of
// processes no longer alive are removed when the next one starts.
const fs::path& work_dir() {
    static const fs::path dir = [] {
        std::error_code ec;
        fs::path base = "/dev/shm";
        if (!fs::is_directory(base, ec)) base = fs::temp_directory_path();
        const fs::path parent = base / "tqx-fuzz";
        fs::create_directories(parent, ec);
        for (const auto& entry : fs::directory_iterator(parent, ec)) {
            const long pid = std::strtol(entry.path().filename().c_str(), nullptr, 10);
            if (pid > 0 && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
                fs::remove_all(entry.path(), ec);
            }
        }
        fs::path made = parent / std::to_string(getpid());
        fs::remove_all(made, ec);
        fs::create_directories(made);
        // The exit handler runs after this path is destroyed (it was set up
        // before the path was whole), so it keeps a copy of its own.
        static char removed_at_exit[4096];
        std::snprintf(removed_at_exit, sizeof removed_at_exit, "%s", made.c_str());
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(removed_at_exit, ignored);
        });
        return made;
    }();
    return dir;
}

[[noreturn]] void fault(const std::string& what, const std::vector<std::string>& transcript) {
    std::fprintf(stderr, "split check failed: %s\n", what.c_str());
    for (const std::string& line : transcript) std::fprintf(stderr, "  host: %s\n", line.c_str());
    std::abort();
}

// Limits the size of every file written while it lives (none: no limit), so
// a piece that grows past it fails to write.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        if (bytes == 0 || getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
        if (saved_.rlim_max != RLIM_INFINITY && saved_.rlim_max < bytes) return;
        // A write past the limit then fails with EFBIG instead of a signal.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = bytes;
        active_ = setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit() {
        if (active_) setrlimit(RLIMIT_FSIZE, &saved_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool active() const { return active_; }

private:
    rlimit saved_{};
    bool active_ = false;
};

constexpr rlim_t k_file_limits[4] = {0, 900, 2500, 6000};

// The run folder, open for listing across runs: each run lists it afresh.
DIR* run_folder() {
    static DIR* const folder = opendir(work_dir().c_str());
    if (folder == nullptr) {
        std::perror("cannot list the fuzzing folder");
        std::abort();
    }
    return folder;
}

// The names in the run folder now (without . and ..), into `names`.
void list_run_folder(std::vector<std::string>& names) {
    names.clear();
    DIR* const folder = run_folder();
    rewinddir(folder);
    while (const dirent* const entry = readdir(folder)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
}

// The piece number N of a name "inN.TQX" (N written without leading zeros), else 0.
long piece_number(std::string_view name) {
    if (name.size() < 7 || name.substr(0, 2) != "in" || name.substr(name.size() - 4) != ".TQX") return 0;
    const std::string_view digits = name.substr(2, name.size() - 6);
    if (digits.front() == '0') return 0;
    long number = 0;
    const auto got = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return got.ec == std::errc{} && got.ptr == digits.data() + digits.size() ? number : 0;
}

// The run folder's path with `name` after it, in `path` (whose storage is kept).
void folder_path(std::string& path, std::string_view name) {
    path.assign(work_dir().native()).append("/").append(name);
}

// The whole file at `path` into `bytes` (whose storage is kept); false when
// it cannot be read.
bool read_file(const std::string& path, std::string& bytes) {
    bytes.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char block[16384];
    ssize_t got = 0;
    while ((got = read(fd, block, sizeof block)) > 0) bytes.append(block, static_cast<std::size_t>(got));
    close(fd);
    return got == 0;
}

// What each run reuses: the input file, and the storage of the folder's
// names, the pieces' bytes and a path. Only storage that a run grows and
// never gives back is kept: one that allocated more than it freed is run
// again by the fuzzer, to look for a leak.
struct RunStorage {
    InputFile input{work_dir().native() + "/in.TQX", 0644};
    std::vector<std::string> names;
    std::vector<std::string> contents;
    std::string path;
};

RunStorage& run_storage() {
    static RunStorage storage;
    return storage;
}

}  // namespace

// AddressSanitizer's defaults for this target (ASAN_OPTIONS still wins): a
// quarantine of freed memory of 16 MB instead of 256. A run frees well
// under 1 MB, so a use after free is still caught many runs later, and the
// runs no longer walk through fresh pages (a page fault each).
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const double size_kb = 1.0 + (data[0] & 0x3f) / 16.0;
    const rlim_t file_limit = k_file_limits[data[0] >> 6];
    const double tolerance = k_tolerances[data[1] % 16];
    const long escape_at_poll = (data[1] >> 4) * (data[1] >> 4) * 3;
    const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);

    RunStorage& run = run_storage();
    const std::string& input_path = run.input.path();
    run.input.write(input.data(), input.size());

    section_state = {};
    reset_scripted_host();
    tol = tolerance;
    ScriptedHost& host = scripted_host();
    host.input_answer = input_path;
    host.size_answer = size_kb;
    host.escape_at_poll = escape_at_poll;
    bool limited = false;
    {
        const FileSizeLimit limit(file_limit);
        limited = limit.active();
        m_main();
    }

    long count = -1;
    bool completed = false;
    bool output_error = false;
    for (const std::string& line : host.transcript) {
        if (line.rfind("write_int: ", 0) == 0) count = std::strtol(line.c_str() + 11, nullptr, 10);
        if (line.rfind("message: Sectioning completed", 0) == 0) completed = true;
        if (line == "message: Warning - error accessing output file") output_error = true;
    }
    const bool failed = limited && output_error && !completed && count < 0;
    if (!failed && (count < 1 || !completed || output_error)) {
        fault("the run neither completed nor stopped at a failed write", host.transcript);
    }

    // The folder must hold the input and the pieces 1..N, nothing else. Every
    // file but the input goes before the next run.
    std::vector<std::string>& names = run.names;
    list_run_folder(names);
    long pieces = 0;
    char piece_name[32];
    const auto named = [&](long n) {
        std::snprintf(piece_name, sizeof piece_name, "in%ld.TQX", n);
        return std::string_view(piece_name);
    };
    while (std::find(names.begin(), names.end(), named(pieces + 1)) != names.end()) ++pieces;
    bool others = false;
    for (const std::string& name : names) {
        const long number = piece_number(name);
        if (name != "in.TQX" && (number < 1 || number > pieces)) others = true;
    }
    if (!failed && pieces != count) {
        fault("the host was told " + std::to_string(count) + " pieces, the folder has " +
                  std::to_string(pieces),
              host.transcript);
    }
    if (others || names.size() != static_cast<std::size_t>(pieces) + 1) {
        fault("a file other than the pieces was left behind", host.transcript);
    }

    const auto piece_count = static_cast<std::size_t>(pieces);
    if (run.contents.size() < piece_count) run.contents.resize(piece_count);
    std::vector<RoundTripPiece> checked;
    checked.reserve(piece_count);
    for (std::size_t n = 0; n < piece_count; ++n) {
        folder_path(run.path, named(static_cast<long>(n + 1)));
        std::string& bytes = run.contents[n];
        if (!read_file(run.path, bytes)) fault("cannot read " + run.path, host.transcript);
        checked.push_back({run.path, bytes});
    }
    for (const std::string& name : names) {
        if (name == "in.TQX") continue;
        folder_path(run.path, name);
        unlink(run.path.c_str());
    }

    RoundTripOptions options;
    options.tol = tolerance;
    // A stopped run's pieces hold a prefix of the input; the pieces that a
    // failed write left (none, when the first failed) are all whole.
    options.allow_unfinished = escape_at_poll > 0 || failed;
    if (!checked.empty()) {
        const RoundTripResult result = check_round_trip(input_path, input, checked, options);
        if (!result.ok()) fault(describe(*result.problem), host.transcript);
    }
    // A run frees what it allocated, so that the fuzzer's leak check (which
    // runs an input again whenever more was allocated than freed) stays idle.
    reset_scripted_host();
    return 0;
}
