// Fuzz target: one whole split, as the split target makes it, in modes and
// with options taken from the data and set with m_configure: pieces by
// tool, cuts at given lines, a restart program, the piece names' digits
// and separator, cuts after rapids, whole drill cycles; and read as a host
// serves it: line by line or in batches (m_services), on the calling thread
// or with the read-ahead pipeline's threads. Then the checks of
// fuzz/split_run.h in those modes (the names, the round trip and the
// pieces on their own as --verify and tqxcheck check them), and, when the
// data asks, the same pieces as a run read line by line leaves.
//
// Data layout:
//  - bytes 0 and 1 as the split target's: the piece size and the file
//    limit; the tolerance and when Escape is pressed;
//  - byte 2, the modes: bit 0 by tool, bit 1 cuts after rapids, bit 2 whole
//    drill cycles, bit 3 a restart program, bits 4 and 5 how many cut lines
//    (0 to 3), bit 6 the options sent as version 1 (without the fields of
//    version 2, which then stay at their defaults), bit 7 a refused call
//    of m_configure after the one that sets the modes (which must leave
//    them as they are);
//  - byte 3, the names: its low half modulo 10 the digits, its high half
//    one of 16 separators;
//  - byte 4, the host's reading: bit 0 the batch services offered (else
//    line by line, as the host application serves the module), bit 1 the
//    read-ahead pipeline behind the line reader (a reader and two parse
//    workers, whose numbers the batches then carry), bit 2 the run compared
//    with one of the same input and modes read line by line on one thread,
//    which must leave the same pieces, byte for byte, and tell the host the
//    same (when bits 0 and 1 are clear, nothing to compare); the other bits
//    unused;
//  - with a restart program, its line: two bytes, little-endian, plus 1;
//  - each cut line the same way;
//  - with a refused call, one byte: how its options are wrong;
//  - the rest is the input file.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz/split_run.h"
#include "host/common/host_common.h"
#include "seam/host_batches.h"
#include "seam/section_modes.h"

namespace {

// Separators worth trying: none, one character, the longest, and some that
// look like parts of a name ("-from", an extension).
constexpr std::string_view k_separators[16] = {"",   "-",        "_",     ".",   "p",    "-v-",
                                               "_.-", "ABCDEFGH", "x.",    "Part", "..",   "--------",
                                               "-from", "TQX",    ".TQX", "a_b-C.d"};
static_assert(k_separators[7].size() == k_piece_separator_longest);

constexpr std::uint8_t k_by_tool = 1u << 0;
constexpr std::uint8_t k_cut_at_rapids = 1u << 1;
constexpr std::uint8_t k_whole_drill_cycles = 1u << 2;
constexpr std::uint8_t k_restart = 1u << 3;
constexpr unsigned k_cut_line_shift = 4;
constexpr std::uint8_t k_first_version = 1u << 6;
constexpr std::uint8_t k_refused_call = 1u << 7;

constexpr std::uint8_t k_batches = 1u << 0;
constexpr std::uint8_t k_read_ahead = 1u << 1;
constexpr std::uint8_t k_compared = 1u << 2;
// The threads of the line reader with the read-ahead pipeline: itself, a
// reader and two parse workers (the golden cases' choice).
constexpr unsigned k_read_ahead_threads = 3;

// The bytes of a version 1 caller's options: the fields before those of
// version 2.
constexpr std::size_t k_first_version_size = offsetof(SectionOptions, piece_digits);

// Reads the fields of the data one after another; each read is false when
// the data ends first.
class DataReader {
public:
    DataReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool byte(std::uint8_t& value) {
        if (at_ >= size_) return false;
        value = data_[at_++];
        return true;
    }
    bool line(std::uint64_t& value) {
        std::uint8_t low = 0;
        std::uint8_t high = 0;
        if (!byte(low) || !byte(high)) return false;
        value = static_cast<std::uint64_t>(low | (high << 8)) + 1;
        return true;
    }
    std::size_t at() const { return at_; }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

// `good` made wrong in one of eight ways, each a reason m_configure refuses
// options; `zero_line` is storage for a cut line 0.
SectionOptions refused_options(const SectionOptions& good, std::uint8_t how, std::uint64_t* zero_line) {
    SectionOptions wrong = good;
    wrong.version = k_section_options_version;
    switch (how % 8) {
        case 0: wrong.version = 0; break;
        case 1: wrong.version = k_section_options_version + 1; break;
        case 2: wrong.piece_digits = k_piece_digits_most + 1; break;
        case 3: std::memcpy(wrong.piece_separator, "a1", 3); break;
        case 4: std::memset(wrong.piece_separator, '-', sizeof wrong.piece_separator); break;
        case 5:
            std::memset(wrong.piece_separator, 0, sizeof wrong.piece_separator);
            wrong.piece_separator[sizeof wrong.piece_separator - 1] = '-';
            break;
        case 6:
            *zero_line = 0;
            wrong.cut_lines = zero_line;
            wrong.cut_line_count = 1;
            break;
        default:
            wrong.cut_lines = nullptr;
            wrong.cut_line_count = 1;
            break;
    }
    return wrong;
}

// The host's reading of `host_byte`, for as long as it lives: the batch
// services offered after the module's state was cleared, and the line
// reader's threads; afterwards line by line on one thread again.
class HostReading {
public:
    explicit HostReading(std::uint8_t host_byte) {
        if ((host_byte & k_batches) != 0 && m_services(host_batch_services()) != 1) {
            split_run_fault("m_services refused the host's batch services");
        }
        host_set_threads((host_byte & k_read_ahead) != 0 ? k_read_ahead_threads : 1);
    }
    ~HostReading() {
        m_services(nullptr);
        host_set_threads(1);
    }
    HostReading(const HostReading&) = delete;
    HostReading& operator=(const HostReading&) = delete;
};

// Sets the modes of a run begun with begin_split_run: `options` as they
// are, or as a version 1 caller has them; then, with `refused`, options
// made wrong in the way `refusal` picks, which must be refused.
void configure(SectionOptions options, bool first_version, bool refused, std::uint8_t refusal) {
    if (first_version) {
        // Exactly the bytes a version 1 caller has, so that a read past
        // them is a read past the allocation.
        options.version = k_section_options_first_version;
        const auto sent = std::make_unique<unsigned char[]>(k_first_version_size);
        std::memcpy(sent.get(), &options, k_first_version_size);
        if (m_configure(reinterpret_cast<const SectionOptions*>(sent.get())) != 1) {
            split_run_fault("m_configure refused options of version 1");
        }
    } else if (m_configure(&options) != 1) {
        split_run_fault("m_configure refused options of version 2");
    }
    if (refused) {
        std::uint64_t zero_line = 0;
        const SectionOptions wrong = refused_options(options, refusal, &zero_line);
        if (m_configure(&wrong) != 0) split_run_fault("m_configure took options it must refuse");
    }
}

// The first difference between two runs' outcomes, for the fault's text;
// empty when they are the same.
std::string difference(const SplitRunOutcome& read, const SplitRunOutcome& by_line) {
    if (read.pieces.size() != by_line.pieces.size()) {
        return std::to_string(read.pieces.size()) + " pieces, read line by line " +
               std::to_string(by_line.pieces.size());
    }
    for (std::size_t n = 0; n < read.pieces.size(); ++n) {
        if (read.pieces[n] != by_line.pieces[n]) {
            return "piece " + std::to_string(n + 1) + " differs from the one read line by line";
        }
    }
    const std::size_t lines = std::min(read.transcript.size(), by_line.transcript.size());
    for (std::size_t n = 0; n < lines; ++n) {
        if (read.transcript[n] != by_line.transcript[n]) {
            return "the host was told \"" + read.transcript[n] + "\", read line by line \"" +
                   by_line.transcript[n] + "\"";
        }
    }
    if (read.transcript.size() != by_line.transcript.size()) {
        return "the host was told " + std::to_string(read.transcript.size()) + " things, read line by line " +
               std::to_string(by_line.transcript.size());
    }
    return {};
}

}  // namespace

extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < k_run_input_bytes) return 0;
    DataReader reader(data + k_run_input_bytes, size - k_run_input_bytes);
    std::uint8_t modes_byte = 0;
    std::uint8_t names_byte = 0;
    std::uint8_t host_byte = 0;
    if (!reader.byte(modes_byte) || !reader.byte(names_byte) || !reader.byte(host_byte)) return 0;
    SectionOptions options{};
    options.version = k_section_options_version;
    options.by_tool = (modes_byte & k_by_tool) != 0 ? 1 : 0;
    if ((modes_byte & k_restart) != 0 && !reader.line(options.from_line)) return 0;
    std::uint64_t cut_lines[3] = {};
    options.cut_line_count = (modes_byte >> k_cut_line_shift) & 3u;
    for (std::uint64_t n = 0; n < options.cut_line_count; ++n) {
        if (!reader.line(cut_lines[n])) return 0;
    }
    options.cut_lines = options.cut_line_count != 0 ? cut_lines : nullptr;
    std::uint8_t refusal = 0;
    if ((modes_byte & k_refused_call) != 0 && !reader.byte(refusal)) return 0;
    options.piece_digits = (names_byte & 0x0f) % 10;
    const std::string_view separator = k_separators[names_byte >> 4];
    std::memcpy(options.piece_separator, separator.data(), separator.size());
    options.cut_at_rapids = (modes_byte & k_cut_at_rapids) != 0 ? 1 : 0;
    options.whole_drill_cycles = (modes_byte & k_whole_drill_cycles) != 0 ? 1 : 0;

    SplitRunInput run;
    read_run_input(data, size, run);
    run.input.remove_prefix(reader.at());

    SplitRunModes modes;
    modes.by_tool = options.by_tool != 0;
    modes.from_line = options.from_line;
    const bool first_version = (modes_byte & k_first_version) != 0;
    if (!first_version) {
        modes.piece_digits = options.piece_digits;
        modes.piece_separator = separator;
        modes.cut_at_rapids = options.cut_at_rapids != 0;
        modes.whole_drill_cycles = options.whole_drill_cycles != 0;
    }

    const bool refused = (modes_byte & k_refused_call) != 0;
    const bool compared = (host_byte & k_compared) != 0 && (host_byte & (k_batches | k_read_ahead)) != 0;
    SplitRunOutcome read;
    {
        begin_split_run();
        const HostReading reading(host_byte);
        configure(options, first_version, refused, refusal);
        run_and_check_split(run, modes, compared ? &read : nullptr);
    }
    if (compared) {
        SplitRunOutcome by_line;
        begin_split_run();
        configure(options, first_version, refused, refusal);
        run_and_check_split(run, modes, &by_line);
        const std::string different = difference(read, by_line);
        if (!different.empty()) split_run_fault(different.c_str());
    }
    return 0;
}
