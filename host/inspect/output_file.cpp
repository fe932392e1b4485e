/*
 * Resolves the names given for the report and the preview to where their text goes, refuses names
 * that clash, and writes the text there. Everything rests on output_target, which turns a name
 * into a kind with either a descriptor or a path; the checks and write_output both start from it,
 * so they judge a name by the same rules. The two checks return a message for the user, empty when
 * there is no objection, and write nothing. No state is kept between calls: write_output follows
 * the links afresh and does not repeat the checks, so a caller has to run them first.
 */
#include "inspect/output_file.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "common/platform.h"
#include "inspect/report_json.h"
#include "common/path_text.h"

namespace {

namespace fs = std::filesystem;

// As many links as the system itself follows before it gives up (ELOOP).
constexpr int k_most_links = 40;

// The descriptor a name of the system's own stands for: "/dev/stdout",
// "/dev/stderr", "/dev/fd/N" (and "/proc/self/fd/N", where /dev/fd leads);
// -1 for any other name.
int named_descriptor(const fs::path& name) {
    // Normalised as text only, so "/dev//fd/./3" is recognised while no link is followed here.
    const std::string path = name.lexically_normal().generic_string();
    if (path == "/dev/stdout") return 1;
    if (path == "/dev/stderr") return 2;
    for (const std::string_view folder : {std::string_view("/dev/fd/"), std::string_view("/proc/self/fd/")}) {
        // A bare "/dev/fd/" has no number to read and is passed over.
        if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) continue;
        const char* const first = path.data() + folder.size();
        const char* const last = path.data() + path.size();
        int descriptor = -1;
        const std::from_chars_result end = std::from_chars(first, last, descriptor);
        // The whole rest must be a number: "/dev/fd/3" gives 3, while "/dev/fd/3x" stops before
        // `last` and a number too large for an int sets `ec`, so both count as ordinary names.
        if (end.ec == std::errc{} && end.ptr == last && *first != '+' && descriptor >= 0) return descriptor;
    }
    return -1;
}

// Compares the end of the last path component without regard to case, so "out/PART.Tqx" matches
// and a folder called "a.tqx" above the file does not.
bool has_toolpath_name(const std::string& path) {
    constexpr std::string_view extension = ".tqx";
    const std::string name = path_text(filesystem_path(path).filename());
    if (name.size() < extension.size()) return false;
    for (std::size_t i = 0; i < extension.size(); ++i) {
        const char c = name[name.size() - extension.size() + i];
        // The cast matters: tolower is undefined for a negative char, which a byte of a non-ASCII
        // name can be.
        if (std::tolower(static_cast<unsigned char>(c)) != extension[i]) return false;
    }
    return true;
}

// `path` made absolute, with its folders' links followed as far as they
// exist, for comparing names that need not exist yet.
std::string normal_path(const std::string& path) {
    std::error_code error;
    fs::path normal = fs::absolute(filesystem_path(path), error);
    if (error) normal = filesystem_path(path);
    // Made absolute first: a relative name none of whose folders exist
    // would stay relative.
    const fs::path canonical = fs::weakly_canonical(normal, error);
    // When the links could not be resolved, the absolute name is still cleaned of "." and ".." as
    // text, so a comparison is possible either way.
    return name_as_compared(path_text((error ? normal : canonical).lexically_normal()));
}

// Whether the names `a` and `b` lead to one file: the same file where both
// exist (device and inode), else the same path.
bool same_file(const std::string& a, const std::string& b) {
    std::error_code error;
    if (fs::exists(filesystem_path(a), error) && fs::exists(filesystem_path(b), error)) {
        const bool same = fs::equivalent(filesystem_path(a), filesystem_path(b), error);
        // A failed comparison says nothing about the files, so it falls through to comparing the
        // paths.
        if (!error) return same;
    }
    return normal_path(a) == normal_path(b);
}

// True for the kinds whose `path` is what gets written. A stream's target has an empty path, so
// callers test this before they compare paths.
bool writes_a_file(const OutputTarget& target) {
    return target.kind == OutputKind::in_place || target.kind == OutputKind::replaced;
}

// An output as the command line names it: the option and its FILE ("": not asked).
struct NamedOutput {
    // `name` is a reference to the caller's string, which must outlive this object.
    std::string_view option;
    const std::string& name;
};

std::array<NamedOutput, 2> named_outputs(const std::string& report, const std::string& preview) {
    return {NamedOutput{"--report", report}, NamedOutput{"--preview", preview}};
}

// What `option` writes, for the messages: "report" or "preview".
std::string output_noun(std::string_view option) {
    return option == "--report" ? "report" : "preview";
}

// Why the output `name` of `option` may not be written beside `inputs`.
std::string output_name_problem(std::string_view option, const std::string& name,
                                const std::vector<std::string>& inputs) {
    const OutputTarget target = output_target(name);
    if (!writes_a_file(target)) return {};
    const std::string given = std::string(option) + " " + name;
    for (const std::string& input : inputs) {
        if (same_file(target.path, input)) {
            return given + " names the input " + input + ": the " + output_noun(option) +
                   " would replace it";
        }
    }
    const std::string toolpath = ": a name ending in .TQX is a toolpath's, as every piece's is: give the " +
                                 output_noun(option) + " another name";
    // The name as given is tested first, then the one its links lead to: a link "plot.svg"
    // pointing at "part.tqx" passes the first test and is caught by the second.
    if (has_toolpath_name(name)) return given + toolpath;
    if (has_toolpath_name(target.path)) return given + " leads to " + target.path + toolpath;
    return {};
}

std::string stream_name(int descriptor) {
    if (descriptor == 1) return "standard output";
    if (descriptor == 2) return "standard error";
    return "descriptor " + std::to_string(descriptor);
}

bool write_in_place(const std::string& path, const std::string& text, std::string& error) {
    std::FILE* const out = open_file(path, "wb");
    if (out == nullptr) {
        error = std::strerror(errno);
        return false;
    }
    // fwrite may leave the text in the buffer, so the flush brings a write error out here, while
    // errno still tells its reason.
    bool good = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
    if (!good) error = std::strerror(errno);
    // Closed whether or not the write succeeded; a failure here is reported only if none came
    // before it, so the first reason is kept.
    if (std::fclose(out) != 0 && good) {
        error = std::strerror(errno);
        good = false;
    }
    return good;
}

}  // namespace

// Follows the links one at a time instead of resolving the whole name at once, so that a stream's
// name is noticed at any step. With links that cannot be followed, `error` is set and `kind` stays
// `replaced`.
OutputTarget output_target(const std::string& name) {
    OutputTarget target;
    if (name == "-") {
        target.kind = OutputKind::standard_output;
        target.descriptor = 1;
        return target;
    }
    fs::path at = filesystem_path(name);
    for (int links = 0;; ++links) {
        // Tested before the link is read: on Linux /dev/stdout is itself a link, and following it
        // would lose the descriptor. A link "out.svg" to /dev/stdout is recognised on the second
        // pass.
        const int descriptor = named_descriptor(at);
        if (descriptor >= 0) {
            target.kind = descriptor == 1 ? OutputKind::standard_output : OutputKind::descriptor;
            target.descriptor = descriptor;
            return target;
        }
        std::error_code error;
        // symlink_status looks at the link itself. A name that does not exist ends the loop too,
        // so a dangling link yields the missing file it points to.
        if (!fs::is_symlink(fs::symlink_status(at, error))) break;
        // Forty links are followed; a forty-first ends in the error.
        if (links == k_most_links) {
            target.error = std::error_code(ELOOP, std::generic_category()).message();
            break;
        }
        const fs::path link = fs::read_symlink(at, error);
        if (error) {
            target.error = error.message();
            break;
        }
        // A relative link leads from the folder the link is in.
        at = link.is_absolute() ? link : at.parent_path() / link;
    }
    target.path = path_text(at);
    std::error_code error;
    const fs::file_status status = fs::status(at, error);
    // A device or FIFO must be opened and written, since putting a new file in its place would
    // remove it. A missing file or a directory keeps the kind `replaced`.
    if (fs::exists(status) && !fs::is_regular_file(status) && !fs::is_directory(status)) {
        target.kind = OutputKind::in_place;
    }
    return target;
}

bool output_to_stdout(const std::string& name) {
    return !name.empty() && output_target(name).kind == OutputKind::standard_output;
}

// Looks at each output on its own first, the report before the preview, and compares the two only
// when both were asked for. The first problem found is the one returned.
std::string output_names_problem(const std::string& report, const std::string& preview,
                                 const std::vector<std::string>& inputs) {
    for (const NamedOutput& output : named_outputs(report, preview)) {
        if (output.name.empty()) continue;
        std::string problem = output_name_problem(output.option, output.name, inputs);
        if (!problem.empty()) return problem;
    }
    if (report.empty() || preview.empty()) return {};
    const OutputTarget to_report = output_target(report);
    const OutputTarget to_preview = output_target(preview);
    const std::string both = "--report " + report + " and --preview " + preview;
    const std::string own = ": give each a place of its own";
    // Files carry descriptor -1, so without the lower bound two different files would seem to
    // share a stream. "-" and "/dev/fd/1" both give 1 and are refused.
    if (to_report.descriptor >= 0 && to_report.descriptor == to_preview.descriptor) {
        return both + " both write to " + stream_name(to_report.descriptor) + own;
    }
    // Files written in place count too, so /dev/null given for both is refused.
    if (writes_a_file(to_report) && writes_a_file(to_preview) && same_file(to_report.path, to_preview.path)) {
        return both + " name the same file" + own;
    }
    return {};
}

std::string input_names_an_output(const std::string& input, const std::string& report,
                                  const std::string& preview) {
    for (const NamedOutput& output : named_outputs(report, preview)) {
        if (output.name.empty()) continue;
        const OutputTarget target = output_target(output.name);
        if (writes_a_file(target) && same_file(target.path, input)) {
            return input + " is the file of " + std::string(output.option) + " " + output.name +
                   ": the " + output_noun(output.option) + " would replace it; choose another input";
        }
    }
    return {};
}

bool write_output(const std::string& name, const std::string& text, std::string& error) {
    const OutputTarget target = output_target(name);
    // Must come before the switch: a target with an error still has the kind `replaced` and would
    // otherwise be written at the link where the search stopped.
    if (!target.error.empty()) {
        error = target.error;
        return false;
    }
    switch (target.kind) {
        case OutputKind::standard_output:
        case OutputKind::descriptor:
            if (write_to_descriptor(target.descriptor, text.data(), text.size())) return true;
            error = std::strerror(errno);
            return false;
        case OutputKind::in_place: return write_in_place(target.path, text, error);
        case OutputKind::replaced: break;
    }
    // Given the resolved path, not `name`, so the file at the end of the links is replaced and the
    // links themselves remain.
    return write_file_atomically(target.path, text, error);
}
