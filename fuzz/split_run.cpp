#include "fuzz/split_run.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <system_error>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "host/inspect/record_reader.h"
#include "host/inspect/roundtrip.h"
#include "host/inspect/verify_pieces.h"
#include "host/test/scripted_host.h"
#include "seam/host_services.h"
#include "seam/module_exports.h"
#include "seam/record_format.h"
#include "shell/sectioning_command.h"

namespace {

namespace fs = std::filesystem;

// Tolerances worth trying: the default, zero, tiny, coarse, negative, huge.
constexpr double k_tolerances[16] = {k_default_tolerance, 0.0,  1e-9, 0.001, 0.25, 0.5,  1.0,   10.0,
                                     -k_default_tolerance, -0.5, 1e-12, 2.5,  1e30, 0.01, 0.125, 1e-5};

constexpr std::uint64_t k_file_limits[4] = {0, 900, 2500, 6000};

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
    explicit FileSizeLimit(std::uint64_t bytes) {
        if (bytes == 0 || getrlimit(RLIMIT_FSIZE, &saved_) != 0) return;
        if (saved_.rlim_max != RLIM_INFINITY && saved_.rlim_max < bytes) return;
        // A write past the limit then fails with EFBIG instead of a signal.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved_;
        limited.rlim_cur = static_cast<rlim_t>(bytes);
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

void append_decimal(std::string& text, std::uint64_t value) {
    char digits[24];
    text.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
}

// The name piece `number` of in.TQX must have in `modes`, by the naming
// rule read plainly: the stem "in"; a restart program's "-fromLINE-" or
// else the separator; the number padded with zeros to the digits asked
// (all its digits when it has more); ".TQX". Into `name` (storage kept).
void expected_piece_name(std::string& name, const SplitRunModes& modes, std::uint64_t number) {
    name.assign("in");
    if (modes.from_line != 0) {
        name.append("-from");
        append_decimal(name, modes.from_line);
        name.push_back('-');
    } else {
        name.append(modes.piece_separator);
    }
    const std::size_t before = name.size();
    append_decimal(name, number);
    const std::size_t written = name.size() - before;
    if (written < modes.piece_digits) name.insert(before, modes.piece_digits - written, '0');
    name.append(".TQX");
}

// The records of `input` as the splitter reads them.
std::uint64_t input_records(std::string_view input) {
    RecordReader reader;
    reader.open_bytes(input);
    TextRecord record;
    std::uint64_t count = 0;
    while (reader.next(record)) ++count;
    return count;
}

// What each run reuses: the input file, and the storage of the folder's
// names, the pieces' bytes and paths, and a name. Only storage that a run
// grows and never gives back is kept: one that allocated more than it freed
// is run again by the fuzzer, to look for a leak.
struct RunStorage {
    InputFile input{work_dir().native() + "/in.TQX", 0644};
    std::vector<std::string> names;
    std::vector<std::string> contents;
    std::vector<std::string> paths;  // of the pieces, in order
    std::string name;
    std::string path;
};

RunStorage& run_storage() {
    static RunStorage storage;
    return storage;
}

// The messages the run's outcome is read from.
constexpr std::string_view k_count_line = "write_int: ";
constexpr std::string_view k_completed_line = "message: Sectioning completed";
constexpr std::string_view k_output_error_line = "message: Warning - error accessing output file";
constexpr std::string_view k_beyond_line = "message: Error - restart line beyond the end of the input file ";

bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }

}  // namespace

bool read_run_input(const std::uint8_t* data, std::size_t size, SplitRunInput& run) {
    if (size < k_run_input_bytes) return false;
    run.size_kb = 1.0 + (data[0] & 0x3f) / 16.0;
    run.file_limit = k_file_limits[data[0] >> 6];
    run.tolerance = k_tolerances[data[1] % 16];
    run.escape_at_poll = (data[1] >> 4) * (data[1] >> 4) * 3;
    run.input = std::string_view(reinterpret_cast<const char*>(data) + k_run_input_bytes,
                                 size - k_run_input_bytes);
    return true;
}

void begin_split_run() {
    section_state = {};
    reset_scripted_host();
}

void split_run_fault(const char* what) {
    std::fprintf(stderr, "split check failed: %s\n", what);
    std::abort();
}

void run_and_check_split(const SplitRunInput& run, const SplitRunModes& modes, SplitRunOutcome* outcome) {
    RunStorage& storage = run_storage();
    const std::string& input_path = storage.input.path();
    storage.input.write(run.input.data(), run.input.size());

    tol = run.tolerance;
    ScriptedHost& host = scripted_host();
    host.input_answer = input_path;
    host.size_answer = run.size_kb;
    host.escape_at_poll = run.escape_at_poll;
    bool limited = false;
    {
        const FileSizeLimit limit(run.file_limit);
        limited = limit.active();
        m_main();
    }

    long count = -1;
    bool completed = false;
    bool output_error = false;
    bool beyond = false;
    for (const std::string& line : host.transcript) {
        if (starts_with(line, k_count_line)) count = std::strtol(line.c_str() + k_count_line.size(), nullptr, 10);
        if (starts_with(line, k_completed_line)) completed = true;
        if (line == k_output_error_line) output_error = true;
        if (starts_with(line, k_beyond_line)) beyond = line.substr(k_beyond_line.size()) == input_path;
    }
    const bool failed = limited && output_error && !completed && count < 0;
    // A restart program stopped by Escape before it began writes nothing.
    const bool stopped = modes.from_line != 0 && run.escape_at_poll > 0 && completed && count == 0;
    const bool refused = modes.from_line != 0 && beyond && !completed && count < 0 && !output_error;
    if (refused && input_records(run.input) >= (modes.from_line + 1) / 2) {
        fault("the restart line " + std::to_string(modes.from_line) + " was refused as beyond the input, which holds " +
                  std::to_string(input_records(run.input)) + " records",
              host.transcript);
    }
    if (!failed && !stopped && !refused && (count < 1 || !completed || output_error)) {
        fault("the run neither completed nor stopped at a failed write", host.transcript);
    }

    // The folder must hold the input and the pieces 1..N, nothing else. Every
    // file but the input goes before the next run.
    std::vector<std::string>& names = storage.names;
    list_run_folder(names);
    std::uint64_t pieces = 0;
    for (;;) {
        expected_piece_name(storage.name, modes, pieces + 1);
        if (std::find(names.begin(), names.end(), storage.name) == names.end()) break;
        ++pieces;
    }
    const bool input_there = std::find(names.begin(), names.end(), "in.TQX") != names.end();
    if (!failed && static_cast<long>(pieces) != std::max(count, 0L)) {
        fault("the host was told " + std::to_string(count) + " pieces, the folder has " + std::to_string(pieces),
              host.transcript);
    }
    if (!input_there || names.size() != pieces + 1) {
        fault("a file other than the pieces was left behind", host.transcript);
    }

    const auto piece_count = static_cast<std::size_t>(pieces);
    if (storage.contents.size() < piece_count) storage.contents.resize(piece_count);
    std::vector<std::string>& paths = storage.paths;
    paths.resize(piece_count);
    std::vector<RoundTripPiece> checked;
    checked.reserve(piece_count);
    for (std::size_t n = 0; n < piece_count; ++n) {
        expected_piece_name(storage.name, modes, n + 1);
        folder_path(paths[n], storage.name);
        std::string& bytes = storage.contents[n];
        if (!read_file(paths[n], bytes)) fault("cannot read " + paths[n], host.transcript);
        checked.push_back({paths[n], bytes});
    }

    RoundTripOptions options;
    options.tol = run.tolerance;
    // A stopped run's pieces hold a prefix of the input; the pieces that a
    // failed write left (none, when the first failed) are all whole.
    options.allow_unfinished = run.escape_at_poll > 0 || failed;
    options.tool_change_starts = modes.by_tool;
    options.from_line = modes.from_line;
    options.cut_at_rapids = modes.cut_at_rapids;
    options.whole_drill_cycles = modes.whole_drill_cycles;
    if (!checked.empty()) {
        const RoundTripResult result = check_round_trip(input_path, run.input, checked, options);
        if (!result.ok()) fault(describe(*result.problem), host.transcript);
        SplitModes verify_modes;
        verify_modes.tool_change_starts = modes.by_tool;
        verify_modes.from_line = modes.from_line;
        verify_modes.cut_at_rapids = modes.cut_at_rapids;
        verify_modes.whole_drill_cycles = modes.whole_drill_cycles;
        const std::optional<SplitProblem> alone = check_pieces_stand_alone(
            paths, run.tolerance, {}, verify_modes, result.summary.restart_multi_axis);
        if (alone) fault(describe(*alone), host.transcript);
    }
    if (outcome != nullptr) {
        outcome->transcript = host.transcript;
        outcome->pieces.assign(storage.contents.begin(), storage.contents.begin() + static_cast<long>(piece_count));
    }
    for (const std::string& name : names) {
        if (name == "in.TQX") continue;
        folder_path(storage.path, name);
        unlink(storage.path.c_str());
    }
    // A run frees what it allocated, so that the fuzzer's leak check (which
    // runs an input again whenever more was allocated than freed) stays idle.
    reset_scripted_host();
}
