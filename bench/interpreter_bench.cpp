// The record loop without the disk: the interpreter over records held in
// memory, and the line reader feeding it from a file in the page cache.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <unistd.h>

#include "bench/bench_records.h"
#include "bench/null_host.h"
#include "host/common/number_parser.h"
#include "seam/host_services.h"
#include "shell/sectioning_command.h"
#include "toolpath/section_state.h"

namespace {

constexpr std::uint64_t k_seed = 20240611;

// The first `count` records of the file TQX_BENCH_INPUT names (all of them
// when it holds fewer), so that bench/compare.sh measures the records it
// times whole runs on; made from the seed without it.
std::string input_records(const char* path, std::size_t count) {
    std::ifstream file(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t end = 0;
    for (std::size_t line = 0; line < 2 * count && end < text.size(); ++line) {
        const std::size_t feed = text.find('\n', end);
        end = feed == std::string::npos ? text.size() : feed + 1;
    }
    text.resize(end);
    return text;
}

const std::string& records_text(std::size_t count) {
    static std::map<std::size_t, std::string> made;
    auto found = made.find(count);
    if (found == made.end()) {
        const char* const path = std::getenv("TQX_BENCH_INPUT");
        found = made.emplace(count, path != nullptr ? input_records(path, count)
                                                    : make_records(count, k_seed))
                    .first;
    }
    return found->second;
}

// A run's state from its start, with the sink as its piece.
void start_run(SectionState& run) {
    run = {};
    open_null_piece(run.output);
}

void BM_ProcessRecord(benchmark::State& state) {
    const std::string& text = records_text(static_cast<std::size_t>(state.range(0)));
    const std::vector<BenchRecord> records = split_records(text);
    SectionState run;
    start_run(run);
    for (auto _ : state) {
        for (const BenchRecord& record : records) {
            const bool split_ok =
                take_record(run.toolpath, run.output, record.code_line, record.parameter_line);
            benchmark::DoNotOptimize(split_ok);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ProcessRecord)->RangeMultiplier(8)->Range(1 << 9, 1 << 21);

// Every parameter line's numbers, parsed before the timing starts, answered
// as the read-ahead workers answer the record loop: the same pointer and
// size, min(count, max) values and zeros after them.
class ParsedAhead final : public PreparsedLines {
public:
    explicit ParsedAhead(const std::vector<BenchRecord>& records) {
        lines_.reserve(records.size());
        double line_values[k_max_numbers];
        for (const BenchRecord& record : records) {
            Line line{record.parameter_line.data(), record.parameter_line.size(), 0,
                      values_.size()};
            parse_reals(line.text, line.size, k_max_numbers, line_values, &line.count);
            values_.insert(values_.end(), line_values, line_values + line.count);
            lines_.push_back(line);
        }
    }

    void rewind() { next_ = 0; }

    bool answer(const char* text, std::size_t size, std::int16_t max, double* values,
                std::int16_t* count) const override {
        // Records whose numbers are not asked for are passed over; the
        // lines lie in the text in order.
        while (next_ != lines_.size() && lines_[next_].text < text) ++next_;
        if (next_ == lines_.size()) return false;
        const Line& line = lines_[next_];
        if (line.text != text || line.size != size) return false;
        ++next_;
        const std::int16_t found = std::min(line.count, max);
        std::copy_n(values_.begin() + static_cast<std::ptrdiff_t>(line.first), found, values);
        std::fill(values + found, values + max, 0.0);
        *count = found;
        return true;
    }

private:
    struct Line {
        const char* text;
        std::size_t size;
        std::int16_t count;
        std::size_t first;  // of its values in values_
    };
    std::vector<Line> lines_;
    std::vector<double> values_;
    mutable std::size_t next_ = 0;
};

// The interpreter with the numbers parsed elsewhere and the lines already
// found: what the record loop's own thread costs a record in a threaded
// split before any host work of taking lines, handing out pieces or
// writing them.
void BM_ProcessParsedRecord(benchmark::State& state) {
    const std::string& text = records_text(static_cast<std::size_t>(state.range(0)));
    const std::vector<BenchRecord> records = split_records(text);
    ParsedAhead parsed(records);
    SectionState run;
    start_run(run);
    host_use_preparsed(&parsed);
    for (auto _ : state) {
        parsed.rewind();
        for (const BenchRecord& record : records) {
            const bool split_ok =
                take_record(run.toolpath, run.output, record.code_line, record.parameter_line);
            benchmark::DoNotOptimize(split_ok);
        }
    }
    host_forget_preparsed(&parsed);
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ProcessParsedRecord)->Arg(1 << 12)->Arg(1 << 15)->Arg(1 << 18);

// The reader and the interpreter together, as the driver loop runs them.
void BM_ReadAndProcess(benchmark::State& state) {
    const std::string& text = records_text(static_cast<std::size_t>(state.range(0)));
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("tqx_bench_" + std::to_string(getpid()) + ".TQX");
    {
        std::FILE* const file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(text.data(), 1, text.size(), file) != text.size()) {
            state.SkipWithError("cannot write the input file");
            if (file != nullptr) std::fclose(file);
            return;
        }
        std::fclose(file);
    }
    SectionState run;
    start_run(run);
    std::int64_t records = 0;
    for (auto _ : state) {
        HostInput* const input = fopen_input(path.c_str());
        HostText code{};
        HostText parameters{};
        for (;;) {
            freadln(input, &code);
            freadln(input, &parameters);
            if (feof_hl(input) != 0) break;
            const bool split_ok = take_record(run.toolpath, run.output, {code.data, code.size},
                                              {parameters.data, parameters.size});
            benchmark::DoNotOptimize(split_ok);
            ++records;
        }
        fclose_input(input);
    }
    std::filesystem::remove(path);
    state.SetItemsProcessed(records);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ReadAndProcess)->RangeMultiplier(8)->Range(1 << 15, 1 << 21);

}  // namespace
