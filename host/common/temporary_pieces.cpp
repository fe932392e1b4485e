// The temporary names of the pieces: a piece takes its name only once it is
// complete, so no half-written file ever stands under a piece name. A new
// piece is written to a file without a name in its folder, linked under its
// name at the end; a piece that replaces a file (and every piece where the
// folder has no unnamed files) to a temporary file beside its final name,
// renamed into place. Temporary pieces that killed runs left are swept away.
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/host_paths.h"
#include "common/piece_sink.h"
#include "common/platform.h"

namespace {

constexpr std::string_view k_temporary_marker = ".tqxtmp-";

// The machine's name as it stands in temporary names: a process id means
// something only on the machine that ran it, and a folder may be shared.
const std::string& machine_name() {
    static const std::string name = [] {
        const std::string text = computer_name();
        std::string kept;
        for (const char* c = text.c_str(); *c != '\0' && kept.size() < 64; ++c) {
            const bool plain = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                               (*c >= '0' && *c <= '9') || *c == '.' || *c == '-';
            kept.push_back(plain ? *c : '_');
        }
        return kept.empty() ? std::string("host") : kept;
    }();
    return name;
}

// This process's id as it stands in temporary names.
const std::string& process_text() {
    static const std::string text = std::to_string(current_process_id());
    return text;
}

// The process id in `name` when it names a temporary piece made on this
// machine (".NAME.tqxtmp-MACHINE-PID-SERIAL"); 0 for every other name.
long temporary_piece_process(std::string_view name) {
    const std::size_t marker = name.rfind(k_temporary_marker);
    if (name.empty() || name.front() != '.' || marker == std::string_view::npos || marker < 2) return 0;
    std::string_view rest = name.substr(marker + k_temporary_marker.size());
    const std::string& machine = machine_name();
    if (rest.size() <= machine.size() || rest.substr(0, machine.size()) != machine ||
        rest[machine.size()] != '-') {
        return 0;
    }
    rest.remove_prefix(machine.size() + 1);
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) return 0;
    const auto is_count = [](std::string_view text) {
        return !text.empty() && text.size() <= 10 && text.find_first_not_of("0123456789") == std::string_view::npos;
    };
    const std::string_view pid = rest.substr(0, dash);
    if (!is_count(pid) || !is_count(rest.substr(dash + 1))) return 0;
    long value = 0;
    std::from_chars(pid.data(), pid.data() + pid.size(), value);
    return value > 0 && value <= INT_MAX ? value : 0;
}

// Removes from `folder` the temporary pieces that runs on this machine left
// when they were killed: files of that name whose process is gone. Anything
// else, also a temporary piece of a process that still runs, stays. Tells
// `notice` what it removed or could not remove.
void remove_temporaries_of_gone_processes(const std::string& folder, HostNotice notice) {
    const long own = current_process_id();
    // A killed run may leave several (a writer thread was behind its
    // reader): they are told in the order of their names.
    std::vector<std::pair<std::string, long>> found;
    for (std::string& name : folder_entries(folder)) {
        const long pid = temporary_piece_process(name);
        if (pid != 0 && pid != own) found.emplace_back(std::move(name), pid);
    }
    std::sort(found.begin(), found.end());
    for (const auto& [name, pid] : found) {
        if (!process_has_ended(pid)) continue;
        const std::string path = folder + name;
        if (!is_plain_file(path)) continue;
        const std::string what = path + ", a temporary piece left by process " + std::to_string(pid) +
                                 ", which no longer runs";
        if (remove_file(path)) {
            if (notice != nullptr) notice("removed " + what);
        } else {
            const int error = errno;
            if (notice != nullptr) notice("cannot remove " + what + ": " + std::strerror(error));
        }
    }
}

}  // namespace

// Sets `temp_path` to a new temporary name beside `final_path`, named after
// it: ".NAME.tqxtmp-MACHINE-PID-SERIAL".
void TemporaryPieces::next_temporary_name(const std::string& final_path, std::string& temp_path) {
    const std::size_t directory = directory_length(final_path.data(), final_path.size());
    temp_path.assign(final_path, 0, directory);
    temp_path.append(".").append(final_path, directory, std::string::npos);
    temp_path.append(k_temporary_marker)
        .append(machine_name())
        .append("-")
        .append(process_text())
        .append("-")
        .append(std::to_string(serial_.fetch_add(1)));
}

// Creates a new temporary file beside `final_path` under a name that no
// other file has.
std::FILE* TemporaryPieces::create_temporary(const std::string& final_path, std::string& temp_path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        next_temporary_name(final_path, temp_path);
        // Created only if no file has the name, so no other file is ever reused.
        std::FILE* const stream = create_new_file(temp_path);
        if (stream != nullptr) return stream;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

bool TemporaryPieces::name_temporary(std::FILE* stream, const std::string& final_path, std::string& temp_path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        next_temporary_name(final_path, temp_path);
        if (name_unnamed_file(stream, temp_path)) return true;
        if (errno != EEXIST) break;
    }
    temp_path.clear();
    return false;
}

// Whether files without a name can be made, and named, in the folder of
// `final_path`: one is made there, named under a temporary name and removed
// (a finished piece could otherwise not be named).
bool TemporaryPieces::unnamed_files_work(const std::string& final_path) {
    const std::size_t directory = directory_length(final_path.data(), final_path.size());
    std::FILE* const probe = create_unnamed_file(final_path.substr(0, directory));
    if (probe == nullptr) return false;
    std::string temp_path;
    const bool named = name_temporary(probe, final_path, temp_path);
    std::fclose(probe);
    if (named) remove_file(temp_path);
    return named;
}

// A new piece as an unnamed file: linking it under its name is one change of
// the folder where a temporary name and its rename are two, and a killed
// run leaves nothing of it. A piece that replaces a file is a named
// temporary file (a link cannot replace), renamed over it.
std::FILE* TemporaryPieces::create_file(const std::string& final_path, bool replaces, std::string& temp_path) {
    temp_path.clear();
    if (!replaces) {
        UnnamedFiles state = unnamed_files_.load();
        if (state == UnnamedFiles::unknown) {
            state = unnamed_files_work(final_path) ? UnnamedFiles::usable : UnnamedFiles::unusable;
            unnamed_files_.store(state);
        }
        if (state == UnnamedFiles::usable) {
            const std::size_t directory = directory_length(final_path.data(), final_path.size());
            if (std::FILE* const stream = create_unnamed_file(final_path.substr(0, directory))) return stream;
            // The named way then gives the reason, as it always did.
        }
    }
    return create_temporary(final_path, temp_path);
}

void TemporaryPieces::sweep_once(const std::string& directory, HostNotice notice) {
    if (swept_ && directory == swept_directory_) return;
    swept_ = true;
    swept_directory_ = directory;
    unnamed_files_.store(UnnamedFiles::unknown);
    remove_temporaries_of_gone_processes(directory, notice);
}

void TemporaryPieces::remember_look(const std::string& path, bool exists) {
    asked_path_.assign(path);
    asked_exists_ = exists;
}

bool TemporaryPieces::stood_at(const std::string& path) {
    const bool asked = asked_path_ == path;
    asked_path_.clear();
    return asked ? asked_exists_ : path_exists(path);
}
