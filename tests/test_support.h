// Helpers shared by the engine tests: a scratch folder, file contents, a
// piece opened for a piece output, and a whole run of the command in the
// scripted host.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "host/test/scripted_host.h"
#include "seam/section_modes.h"
#include "toolpath/section_state.h"

// A fresh empty folder under the system's temporary folder, removed at exit
// of the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Names of the files in the folder, sorted.
    std::vector<std::string> names() const;

private:
    std::filesystem::path path_;
};

// Toolpaths built from records, each its code line and its parameter line.
using Lines = std::vector<std::string>;
// The lines of `parts`, one after the other.
Lines joined(std::initializer_list<Lines> parts);
// A tool change to tool `number` with the clearance height `clearance`.
Lines tool(int number, int clearance);
// A feed move to (x, y, z).
Lines cut_to(int x, int y, int z);
// Three tools, each with a rapid, a plunge and a cut: records 1 to 13.
extern const Lines k_three_tools;

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Joins lines with CRLF after each.
std::string crlf(const std::vector<std::string>& lines);

// Splits text at CRLF line ends; a last line without one is kept as it is.
std::vector<std::string> crlf_lines(const std::string& text);

// Empty when the two texts are equal; otherwise where and how the first
// differing line differs (lines end at LF, so CR and CRLF show up).
std::string first_difference(const std::string& expected, const std::string& actual);

// Resets the module's state and the host's script, for a test that starts
// as if the module had just been loaded.
void fresh_module();

// Runs the command once on `input` with a size of `size_kb`, answering yes
// to every overwrite question. Returns the transcript of the run.
std::vector<std::string> split_file(const std::filesystem::path& input, double size_kb);

// A piece opened in a scratch folder as the piece of `output`, for driving
// the writers directly.
class OpenPiece {
public:
    explicit OpenPiece(PieceOutput& output);
    ~OpenPiece();
    OpenPiece(const OpenPiece&) = delete;
    OpenPiece& operator=(const OpenPiece&) = delete;

    // Closes the piece if the module has not, and returns its bytes.
    std::string bytes();

private:
    ScratchDir dir_;
    PieceOutput& output_;
};

// The modes by tool, cut lines and restart, in the module's current layout
// with every later option at its default.
inline SectionOptions section_options(std::uint32_t by_tool, const std::uint64_t* cut_lines,
                                      std::uint64_t cut_line_count, std::uint64_t from_line) {
    SectionOptions options{};
    options.version = k_section_options_version;
    options.by_tool = by_tool;
    options.cut_lines = cut_lines;
    options.cut_line_count = cut_line_count;
    options.from_line = from_line;
    return options;
}
