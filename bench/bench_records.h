// Realistic toolpath records for the benchmarks, made deterministically
// from a seed: mostly straight moves, some rapids and arcs, drill cycles,
// tool changes and the program texts, as a CAM system writes them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct BenchRecord {
    std::string_view code_line;
    std::string_view parameter_line;
};

// `count` records (program texts and a tool change first) as TQX text with
// CRLF line ends; the same seed gives the same text.
std::string make_records(std::size_t count, std::uint64_t seed);

// The records of TQX text made by make_records, as views into it.
std::vector<BenchRecord> split_records(std::string_view text);

// The parameter lines of the moves of `records`, for the number parser.
std::vector<std::string_view> move_parameter_lines(const std::vector<BenchRecord>& records);
