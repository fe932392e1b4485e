// The record loop without the disk: the interpreter over records held in
// memory, and the line reader feeding it from a file in the page cache.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

#include "bench/bench_records.h"
#include "bench/null_host.h"
#include "shell/host_services.h"
#include "toolpath/record_interpreter.h"
#include "toolpath/section_state.h"

namespace {

constexpr std::uint64_t k_seed = 20240611;

const std::string& records_text(std::size_t count) {
    static std::map<std::size_t, std::string> made;
    auto found = made.find(count);
    if (found == made.end()) found = made.emplace(count, make_records(count, k_seed)).first;
    return found->second;
}

void start_run() {
    reset_section_state();
    open_null_piece();
}

void BM_ProcessRecord(benchmark::State& state) {
    const std::string& text = records_text(static_cast<std::size_t>(state.range(0)));
    const std::vector<BenchRecord> records = split_records(text);
    start_run();
    for (auto _ : state) {
        for (const BenchRecord& record : records) {
            unsigned char split_ok = 0;
            process_record(record.code_line, record.parameter_line, &split_ok);
            benchmark::DoNotOptimize(split_ok);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_ProcessRecord)->RangeMultiplier(8)->Range(1 << 9, 1 << 21);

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
    start_run();
    std::int64_t records = 0;
    for (auto _ : state) {
        HostInput* const input = fopen_input(path.c_str());
        HostText code{};
        HostText parameters{};
        for (;;) {
            freadln(input, &code);
            freadln(input, &parameters);
            if (feof_hl(input) != 0) break;
            unsigned char split_ok = 0;
            process_record({code.data, code.size}, {parameters.data, parameters.size}, &split_ok);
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
