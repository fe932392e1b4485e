/*
 * Gives the tests scratch folders, byte-exact file access, record building and text comparison,
 * and two ways to drive the module. split_file runs the whole command through the scripted host,
 * while OpenPiece opens one piece on a borrowed PieceOutput so that writers can be called
 * directly. Section state and host script are globals, so a test calls fresh_module first when
 * earlier runs must not show through.
 */
#include "tests/test_support.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "seam/host_services.h"
#include "seam/module_exports.h"
#include "shell/sectioning_command.h"

ScratchDir::ScratchDir() {
    // The process id keeps parallel test processes apart and the counter keeps objects within one
    // process apart: process 4242 gets tqx_test_4242_0, then tqx_test_4242_1.
    static std::atomic<int> serial{0};
    path_ = std::filesystem::temp_directory_path() /
            ("tqx_test_" + std::to_string(getpid()) + "_" + std::to_string(serial++));
    // Process ids get reused, so an earlier run that was killed may have left a folder of this
    // name.
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
}

ScratchDir::~ScratchDir() {
    std::error_code ignored;
    // A test may have taken away the folder's write permission, which would keep its entries from
    // being removed. The error_code forms keep the destructor from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ignored);
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> ScratchDir::names() const {
    std::vector<std::string> result;
    for (const auto& entry : std::filesystem::directory_iterator(path_)) {
        result.push_back(entry.path().filename().string());
    }
    // Directory iteration has no specified order.
    std::sort(result.begin(), result.end());
    return result;
}

std::string read_file(const std::filesystem::path& path) {
    // Binary mode keeps CRLF intact. A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

void write_file(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

std::string crlf(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::vector<std::string> crlf_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find("\r\n", start);
        if (end == std::string::npos) {
            // "a\r\nb" gives "a" and "b", while "a\r\n" gives just "a", with no empty line after
            // it.
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

namespace {

std::string shown(const std::string& line) {
    std::string text;
    for (const char c : line) {
        if (c == '\r') {
            text += "\\r";
        } else if (c == '\0') {
            text += "\\0";
        } else {
            text.push_back(c);
        }
    }
    return '"' + text + '"';
}

std::vector<std::string> lf_lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // Steps past the LF so that each line keeps its ending, and a missing last LF counts as a
        // difference.
        end = end == std::string::npos ? text.size() : end + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
    }
    return lines;
}

}  // namespace

std::string first_difference(const std::string& expected, const std::string& actual) {
    if (expected == actual) return "";
    const std::vector<std::string> want = lf_lines(expected);
    const std::vector<std::string> got = lf_lines(actual);
    for (std::size_t i = 0;; ++i) {
        const bool have_want = i < want.size();
        const bool have_got = i < got.size();
        if (have_want && have_got && want[i] == got[i]) continue;
        return "line " + std::to_string(i + 1) + ": expected " +
               (have_want ? shown(want[i]) : "end of file") + ", got " +
               (have_got ? shown(got[i]) : "end of file");
    }
}

void fresh_module() {
    section_state = {};
    reset_scripted_host();
}

std::vector<std::string> split_file(const std::filesystem::path& input, double size_kb) {
    ScriptedHost& host = scripted_host();
    // The returned transcript then covers this run alone.
    host.transcript.clear();
    host.input_answer = input.string();
    host.size_answer = size_kb;
    m_main();
    return host.transcript;
}

OpenPiece::OpenPiece(PieceOutput& output) : output_(output) {
    output_.section_path = (dir_ / "piece.TQX").string();
    EXPECT_TRUE(output_.open_piece());
}

// Runs before dir_ is destroyed, so the piece is discarded while its folder still exists.
OpenPiece::~OpenPiece() { output_.discard_piece(); }

std::string OpenPiece::bytes() {
    if (output_.section_file != nullptr) {
        // Closing flushes buffered output, which the read below would otherwise miss.
        output_.close_piece();
        EXPECT_FALSE(output_.write_failed);
    }
    return read_file(dir_ / "piece.TQX");
}

Lines joined(std::initializer_list<Lines> parts) {
    Lines lines;
    for (const Lines& part : parts) lines.insert(lines.end(), part.begin(), part.end());
    return lines;
}

Lines tool(int number, int clearance) {
    const std::string n = std::to_string(number);
    // The clearance is the thirteenth of 18 numbers.
    return {"1001", n + " " + n + " 0 0 0 1000 0 0 100 0 0 0 " + std::to_string(clearance) + " 0 0 50 0 0"};
}

Lines cut_to(int x, int y, int z) {
    return {"1", "0 " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(z) + " 100 0"};
}

const Lines k_three_tools = joined({{"1050", "three.ngc"},
                                    tool(1, 5), {"0", "0 1 1 5 -1 0"}, cut_to(1, 1, -1), cut_to(9, 1, -1),
                                    tool(2, 5), {"0", "0 2 2 5 -1 0"}, cut_to(2, 2, -1), cut_to(9, 2, -1),
                                    tool(3, 5), {"0", "0 3 3 5 -1 0"}, cut_to(3, 3, -1), cut_to(9, 3, -1)});
