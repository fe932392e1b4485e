// The host's number parser on the parameter lines of moves and on single
// tokens of each kind.
#include <benchmark/benchmark.h>

#include <string_view>

#include "bench/bench_records.h"
#include "host/common/number_parser.h"
#include "seam/host_services.h"

namespace {

constexpr std::uint64_t k_seed = 20240611;
constexpr std::int16_t k_max_numbers = 27;

// Parses the move records' parameter lines of `text` over and over,
// counting the numbers and bytes read.
void parse_move_lines(benchmark::State& state, const std::string& text) {
    const std::vector<BenchRecord> records = split_records(text);
    const std::vector<std::string_view> lines = move_parameter_lines(records);
    std::int64_t bytes = 0;
    std::int64_t numbers = 0;
    for (const std::string_view line : lines) bytes += static_cast<std::int64_t>(line.size());
    double values[k_max_numbers];
    for (auto _ : state) {
        for (const std::string_view line : lines) {
            std::int16_t count = 0;
            parse_reals(line.data(), line.size(), k_max_numbers, values, &count);
            numbers += count;
            benchmark::DoNotOptimize(values);
        }
    }
    state.SetItemsProcessed(numbers);
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_ParseMoveLines(benchmark::State& state) {
    parse_move_lines(state, make_records(static_cast<std::size_t>(state.range(0)), k_seed));
}
BENCHMARK(BM_ParseMoveLines)->RangeMultiplier(8)->Range(1 << 9, 1 << 18);

// The same lines parsed where they lie, as the line reader's lines are.
void BM_ParseMoveLinesInPlace(benchmark::State& state) {
    std::string text = make_records(static_cast<std::size_t>(state.range(0)), k_seed);
    text.append(k_read_padding, ' ');
    host_declare_padded(&text, 0, text.data(), text.size());
    parse_move_lines(state, text);
    host_forget_padded(&text);
}
BENCHMARK(BM_ParseMoveLinesInPlace)->Arg(1 << 15);

// One kind of token, repeated on a line of 16.
void parse_tokens(benchmark::State& state, std::string_view token) {
    std::string line;
    for (int i = 0; i < 16; ++i) line.append(token).push_back(' ');
    double values[16];
    for (auto _ : state) {
        std::int16_t count = 0;
        parse_reals(line.data(), line.size(), 16, values, &count);
        benchmark::DoNotOptimize(values);
        benchmark::DoNotOptimize(count);
    }
    state.SetItemsProcessed(state.iterations() * 16);
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(line.size()));
}
BENCHMARK_CAPTURE(parse_tokens, zero, std::string_view("0"));
BENCHMARK_CAPTURE(parse_tokens, integer, std::string_view("6000"));
BENCHMARK_CAPTURE(parse_tokens, short_decimal, std::string_view("-17.368"));
BENCHMARK_CAPTURE(parse_tokens, long_decimal, std::string_view("123.4567890123456789"));
BENCHMARK_CAPTURE(parse_tokens, exponent, std::string_view("1.5e-3"));
BENCHMARK_CAPTURE(parse_tokens, not_a_number, std::string_view("abc"));

}  // namespace
