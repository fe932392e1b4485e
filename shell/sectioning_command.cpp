#include "shell/sectioning_command.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "resources/string_ids.h"
#include "restate/section_header.h"
#include "restate/section_trailer.h"
#include "seam/host_batches.h"
#include "seam/host_services.h"
#include "seam/section_modes.h"
#include "shell/module_shell.h"
#include "toolpath/record_interpreter.h"
#include "toolpath/section_facts.h"
#include "toolpath/section_state.h"

namespace {

constexpr const char* k_first_run_input = "T.TQX";
constexpr double k_shown_kb_per_byte = 1.0 / k_bytes_per_kb;
constexpr double k_split_margin = 50.0;
constexpr std::int16_t k_escape_key = 27;
constexpr std::int16_t k_box_style = 2;

template <typename Integer>
void append_decimal(std::string& text, Integer value) {
    char digits[16];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    // to_chars stays inside `digits`; the bound says so to the compiler, which
    // otherwise warns after inlining this into the completion message.
    text.append(digits, std::min(static_cast<std::size_t>(end.ptr - digits), sizeof digits));
}

void show_message(const std::string& text) { message_box_ok(text.c_str(), "", k_box_style, nullptr); }

void show_current_section(const PieceOutput& output) {
    const std::string status = load_string(k_string_current_output) + output.section_path;
    UpdateStatusBarText(status.c_str());
}

// Closes the input; a host serving batches is told the lines taken first.
void close_input(SectionState& s) {
    s.output.tell_lines_taken();
    fclose_input(s.settings.input_file);
    s.settings.input_file = nullptr;
}

// Ends a run whose piece could not be opened, written or closed: nothing
// more is written and no completion message is shown.
void fail_output(SectionState& s) {
    s.output.discard_piece();
    show_message(load_string(k_string_output_error));
    close_input(s);
}

// The completion message with the count of pieces written.
void report_completion(const PieceOutput& output) {
    std::string completion = load_string(k_string_completed);
    completion.push_back(' ');
    append_decimal(completion, output.section_count);
    completion.append(load_string(k_string_files_written));
    write_int(output.section_count, 0);
    show_message(completion);
}

// Tells the listener what became of a record. A copied record is counted
// as the rest of the piece's records: with no listener of records it costs
// one test more. Inlined with the record loop's steps that call it.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void tell_record(PieceOutput& output, RecordAction action) {
    if (action != RecordAction::copied || records_told()) {
        note_record(output, action == RecordAction::copied    ? k_record_copied
                            : action == RecordAction::dropped ? k_record_dropped
                                                              : k_record_held_back);
    }
}

// take_record, inlined into the record loop as it was before the listener's
// test made it larger than the compiler inlines by itself.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool take(RecordInterpreter interpret, ToolpathState& toolpath, PieceOutput& output,
                 std::string_view code_line, std::string_view parameter_line) {
    const RecordDecision decision = interpret(toolpath, code_line, parameter_line);
    switch (decision.action) {
        case RecordAction::copied: output.write_record(code_line, parameter_line); break;
        case RecordAction::header: write_section_header(toolpath, output); break;
        case RecordAction::dropped:
        case RecordAction::held_back: break;
    }
    tell_record(output, decision.action);
    return decision.split_ok;
}

// The record holding input line `line` (from 1): each record is two lines.
std::uint64_t record_holding(std::uint64_t line) { return line / 2 + line % 2; }

// Lines asked of the host's batch services at a time.
constexpr std::size_t k_batch_lines = 512;

// The driver's view of a run: the record in hand and where the modes stand.
struct Driver {
    explicit Driver(SectionState& state)
        : s(state), next_cut_record(next_cut_record_of(state.settings.cut_records, 0)) {}

    SectionState& s;
    // The lines of the record in hand as freadln handed them (line by line).
    HostText code{};
    HostText parameters{};
    std::uint64_t record = 0;  // number of the record in hand, from 1
    std::size_t next_cut = 0;  // the first of cut_records not reached yet
    // That cut's record; past every record when none is left.
    std::uint64_t next_cut_record;
    bool line_cut_due = false;         // a cut line was reached and no cut made since
    std::uint64_t moves_at_piece = 0;  // copied_moves when the current piece began

    // Reading batches (the host's batch services): the rest of the current
    // batch (`left` lines from `at`), the batch lines of the record in hand
    // (null when there is none), whether they lie in two batches, and the
    // lines the batches held.
    const HostBatchLine* at = nullptr;
    std::size_t left = 0;
    const HostBatchLine* code_entry = nullptr;
    const HostBatchLine* parameter_entry = nullptr;
    bool straddles = false;
    std::uint64_t lines_handed = 0;

    // The lines of the record in hand, however they were read.
    std::string_view code_line() const {
        return code_entry != nullptr ? std::string_view(code_entry->data, code_entry->size)
                                     : std::string_view(code.data, code.size);
    }
    std::string_view parameter_line() const {
        return parameter_entry != nullptr ? std::string_view(parameter_entry->data, parameter_entry->size)
                                          : std::string_view(parameters.data, parameters.size);
    }

    // The bytes of the record in hand of a batch, line ends included.
    std::size_t batch_record_bytes() const {
        return std::size_t{code_entry->size} + parameter_entry->size + 2 * k_line_end_size;
    }

    // The cut record at `next` of `cuts`; past every record when there is none.
    static std::uint64_t next_cut_record_of(const std::vector<std::uint64_t>& cuts, std::size_t next) {
        return next < cuts.size() ? cuts[next] : std::numeric_limits<std::uint64_t>::max();
    }

    // Reads the next record; false once the input holds no further whole
    // record (the lines in hand are then no record).
    bool next() { return s.settings.batches != nullptr ? next_from_batch() : next_line_by_line(); }

    // The input is read again from its start.
    void restart_reading() {
        record = 0;
        at = nullptr;
        left = 0;
        code_entry = parameter_entry = nullptr;
        lines_handed = 0;
        s.output.lines_at_end = 0;
    }

    // next, with the batch services: the record's two lines from the batch
    // in hand while it holds them.
    bool next_from_batch() {
        if (left < 2) return next_across_batches();
        code_entry = at;
        parameter_entry = at + 1;
        at += 2;
        left -= 2;
        straddles = false;
        ++record;
        return true;
    }

    // next_from_batch where the batch in hand holds no whole record: its
    // copies are handed over and the lines taken told before the next batch
    // is read; a code line left at its end is the record's first line.
    // Kept out of line: it runs once a batch.
#if defined(__GNUC__)
    __attribute__((noinline))
#endif
    bool next_across_batches() {
        const HostBatchLine* first = left != 0 ? at : nullptr;
        PieceOutput& output = s.output;
        if (output.gathered_end != nullptr) output.hand_over_copies();
        output.tell_lines_taken();
        straddles = first != nullptr;
        for (;;) {
            HostBatch batch{};
            if (s.settings.batches->read_batch(s.settings.input_file, k_batch_lines, &batch) == 0) {
                at = nullptr;
                left = 0;
                code_entry = parameter_entry = nullptr;
                output.lines_at_end = lines_handed;
                return false;
            }
            lines_handed += batch.count;
            at = batch.lines;
            left = batch.count;
            if (first != nullptr) break;
            if (batch.count >= 2) return next_from_batch();
            // A batch of one line: the record goes on in the next.
            first = at++;
            left = 0;
            straddles = true;
        }
        code_entry = first;
        parameter_entry = at++;
        --left;
        ++record;
        return true;
    }

    // next, line by line with freadln.
    bool next_line_by_line() {
        HostInput* const input = s.settings.input_file;
        code = {};
        parameters = {};
        freadln(input, &code);
        freadln(input, &parameters);
        if (feof_hl(input) != 0) return false;
        ++record;
        return true;
    }

    // Notes a cut line reached by the record in hand.
    void take_cut_lines() {
        if (record < next_cut_record) return;
        const std::vector<std::uint64_t>& cuts = s.settings.cut_records;
        while (next_cut < cuts.size() && cuts[next_cut] <= record) {
            line_cut_due = true;
            ++next_cut;
        }
        next_cut_record = next_cut_record_of(cuts, next_cut);
    }

    // Passes over the cut lines before the record in hand: they make no cut.
    void drop_cut_lines_before() {
        const std::vector<std::uint64_t>& cuts = s.settings.cut_records;
        while (next_cut < cuts.size() && cuts[next_cut] < record) ++next_cut;
        next_cut_record = next_cut_record_of(cuts, next_cut);
    }

    // A new piece has begun: whatever cut was due is made.
    void piece_begun() {
        moves_at_piece = s.toolpath.copied_moves;
        line_cut_due = false;
    }
};

// Lets the listener's record facts and what the host is told of the lines
// taken name the record in hand while a run lasts.
class RecordInHand {
public:
    RecordInHand(const std::uint64_t& record, PieceOutput& output) : output_(output) {
        section_facts.record = &record;
        output.record_in_hand = &record;
    }
    ~RecordInHand() {
        section_facts.record = nullptr;
        output_.record_in_hand = nullptr;
    }
    RecordInHand(const RecordInHand&) = delete;
    RecordInHand& operator=(const RecordInHand&) = delete;

private:
    PieceOutput& output_;
};

// take for a record of a batch: the numbers the host parsed, and a copied
// record gathered to be handed over with the copies around it. A record
// whose lines lie in two batches is written at once, and so is every copy
// while the listener is told each record's fate right after its lines.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool take_batched(BatchRecordInterpreter interpret, ToolpathState& toolpath, PieceOutput& output,
                         const Driver& driver, std::size_t record_bytes) {
    const std::int16_t parsed_at_most = driver.s.settings.batches->parsed_at_most;
    const RecordDecision decision = interpret(toolpath, *driver.code_entry, *driver.parameter_entry, parsed_at_most);
    switch (decision.action) {
        case RecordAction::copied:
            if (!driver.straddles && !records_told()) {
                output.gather_copy(driver.code_entry, record_bytes);
            } else {
                if (!output.copied_any && !output.output_suppressed) output.first_copy();
                output.write_record(driver.code_line(), driver.parameter_line());
            }
            break;
        case RecordAction::header: write_section_header(toolpath, output); break;
        case RecordAction::dropped:
        case RecordAction::held_back: break;
    }
    tell_record(output, decision.action);
    return decision.split_ok;
}

// The record in hand taken, as its lines were read.
bool take_in_hand(Driver& driver) {
    SectionState& s = driver.s;
    if (s.settings.batches == nullptr) {
        return take(s.settings.interpret, s.toolpath, s.output, driver.code_line(), driver.parameter_line());
    }
    return take_batched(s.settings.interpret_batch, s.toolpath, s.output, driver, driver.batch_record_bytes());
}

// Starts the current piece at the tool-change record that is copied next:
// the restated texts only, no rebuilt tool change and no moves back. A
// drill cycle in force has ended with the piece before.
void begin_at_tool_change(ToolpathState& toolpath, PieceOutput& output) {
    toolpath.drill_active = false;
    write_restated_texts(toolpath, output);
    toolpath.header_pending = false;
    // The new tool starts from wherever the tool change leaves it.
    toolpath.position_unknown = true;
}

// Ends the current piece right before the tool-change record in hand and
// opens the next. False when a piece could not be written or opened.
bool cut_before_tool_change(Driver& driver) {
    SectionState& s = driver.s;
    section_facts.record_not_taken = true;
    close_section(s.toolpath, s.output);
    section_facts.record_not_taken = false;
    if (s.output.write_failed) return false;
    unsigned char opened = 0;
    open_next_section(s.output, &opened);
    if (opened == 0) return false;
    show_current_section(s.output);
    tell_piece_begun(s.output, k_piece_start_tool, driver.record);
    begin_at_tool_change(s.toolpath, s.output);
    driver.piece_begun();
    return !s.output.write_failed;
}

// Where the last tool change before the restart stands.
struct ToolChangeSeen {
    std::uint64_t record = 0;  // 0: none yet
    std::uint64_t moves = 0;   // copied_moves right before it
};

// Follows the records before `first` without writing them; the record
// `first` (or none, at the end of the input) is in hand afterwards.
// False when Escape was pressed.
bool follow_unwritten(Driver& driver, bool& have, std::uint64_t first, ToolChangeSeen& seen) {
    SectionState& s = driver.s;
    s.output.output_suppressed = true;
    while (have && driver.record < first) {
        if (is_tool_change_code(record_code(driver.code_line()))) {
            seen = {driver.record, s.toolpath.copied_moves};
        }
        take_in_hand(driver);
        if (KeyPress(k_escape_key) != 0) {
            s.output.output_suppressed = false;
            return false;
        }
        have = driver.next();
    }
    s.output.output_suppressed = false;
    return true;
}

// Reads the input again from its first record, with a clean toolpath state.
bool rewind_input(Driver& driver, bool& have) {
    SectionState& s = driver.s;
    close_input(s);
    start_toolpath(s);
    driver.restart_reading();
    s.settings.input_file = fopen_input(s.settings.last_input_path.c_str());
    if (s.settings.input_file == nullptr) return false;
    have = driver.next();
    return true;
}

enum class RestartOutcome {
    begun,    // the record in hand is the first one written
    stopped,  // Escape before the restart: nothing written, the piece still open
    failed,   // reported; every file closed
};

// Gives up a restart program before anything was written to its first piece.
RestartOutcome give_up_restart(SectionState& s, const std::string& message) {
    s.output.discard_piece();
    show_message(message);
    close_input(s);
    return RestartOutcome::failed;
}

// A restart program: follows the input up to where the restart begins and
// starts the first piece there, as a cut right before that record would
// start the next piece. A new tool is never sent to where the old one
// stopped: at a tool change, or when no move was copied since the last one,
// the restart begins at that tool change; with no tool change before the
// restart line it begins at the first record. A restart that begins at the
// first record is the whole program, as a whole split writes it, with no
// restated texts in front.
RestartOutcome begin_restart(Driver& driver, bool& have) {
    SectionState& s = driver.s;
    const RunSettings& settings = s.settings;
    ToolpathState& toolpath = s.toolpath;
    const std::uint64_t asked = record_holding(settings.from_line);
    ToolChangeSeen seen;
    if (!follow_unwritten(driver, have, asked, seen)) return RestartOutcome::stopped;
    if (!have) {
        const bool unread = ferror_hl(settings.input_file) != 0;
        return give_up_restart(s, load_string(unread ? k_string_read_error : k_string_restart_line_error) +
                                      settings.last_input_path);
    }
    enum class Start { whole, header, tool_change };
    Start start = Start::header;
    std::uint64_t first = asked;
    if (asked == 1) {
        start = Start::whole;
    } else if (is_tool_change_code(record_code(driver.code_line()))) {
        start = Start::tool_change;
    } else if (seen.record == 0) {
        start = Start::whole;
        first = 1;
    } else if (toolpath.copied_moves == seen.moves) {
        start = Start::tool_change;
        first = seen.record;
    }
    // The tool change to begin at is the input's first record: nothing
    // comes before it to restate.
    if (first == 1) start = Start::whole;
    if (first != driver.record) {
        if (!rewind_input(driver, have)) {
            return give_up_restart(s, load_string(k_string_input_error) + settings.last_input_path);
        }
        ToolChangeSeen again;
        if (!follow_unwritten(driver, have, first, again)) return RestartOutcome::stopped;
        if (!have) return give_up_restart(s, load_string(k_string_read_error) + settings.last_input_path);
    }
    tell_piece_begun(s.output, k_piece_start_restart, driver.record);
    switch (start) {
        case Start::whole: break;
        case Start::header:
            follow_section_end(toolpath, s.output);
            s.output.section_bytes = 0.0;
            write_section_header(toolpath, s.output);
            break;
        case Start::tool_change:
            follow_section_end(toolpath, s.output);
            s.output.section_bytes = 0.0;
            begin_at_tool_change(toolpath, s.output);
            break;
    }
    driver.drop_cut_lines_before();
    driver.piece_begun();
    return RestartOutcome::begun;
}

}  // namespace

bool take_record(ToolpathState& toolpath, PieceOutput& output, std::string_view code_line,
                 std::string_view parameter_line) {
    return take(process_record<>, toolpath, output, code_line, parameter_line);
}

void open_next_section(PieceOutput& output, unsigned char* ok) {
    output.name_next_piece();
    *ok = 0;
    if (file_exists(output.section_path.c_str(), 0) != 0) {
        const std::string question = output.section_path + load_string(k_string_overwrite);
        if (message_box_yes_no(question.c_str(), "", k_box_style, nullptr) == 0) return;
    }
    *ok = output.open_piece() ? 1 : 0;
}

void select_input(SectionState& s, unsigned char* ok) {
    RunSettings& settings = s.settings;
    PieceOutput& output = s.output;
    const ModuleStateGuard guard;
    output.section_count = 0;
    const char* chosen_text = nullptr;
    if (PromptForFileToOpen(settings.last_input_path.c_str(), "r", k_piece_extension, 0, 0,
                            module_resource_instance(), nullptr, &chosen_text) == 0 ||
        chosen_text == nullptr) {
        return;
    }
    const std::string chosen = chosen_text;
    settings.input_file = fopen_input(chosen.c_str());
    if (settings.input_file == nullptr) {
        show_message(load_string(k_string_input_error) + chosen);
        return;
    }
    settings.last_input_path = chosen;
    HostText directory{};
    HostText name{};
    HostText extension{};
    reduce_filename(chosen.c_str(), &directory, &name, &extension);
    output.base_name.assign(directory.data, directory.size).append(name.data, name.size);
    // The pieces of a restart program can never be taken for those of a
    // whole split: they have their own infix instead of the separator.
    append_piece_infix(output.base_name, settings.from_line, settings.piece_separator);
    output.piece_digits = settings.piece_digits;
    // Every run starts from a clean toolpath state: nothing of an earlier
    // file's motion, cycles or texts leaks into this one.
    start_toolpath(s);
    output.output_suppressed = false;
    open_next_section(output, ok);
    if (*ok == 0) close_input(s);
}

namespace {

// The record loop from the record in hand (`have`) to the end of the input,
// Escape or a failure; `batched`: reading the host's batches, interpreted
// by the batch interpreter of `whole_drill_cycles` (called directly, so
// that it may be inlined). False when a piece could not be written or
// opened (reported; every file closed).
template <bool batched, bool whole_drill_cycles = false>
bool run_records(Driver& driver, bool& have, double threshold) {
    SectionState& s = driver.s;
    const RunSettings& settings = s.settings;
    ToolpathState& toolpath = s.toolpath;
    PieceOutput& output = s.output;
    for (; have; have = batched ? driver.next_from_batch() : driver.next_line_by_line()) {
        if (settings.by_tool && toolpath.copied_moves > driver.moves_at_piece &&
            is_tool_change_code(record_code(driver.code_line()))) {
            if (!cut_before_tool_change(driver)) {
                fail_output(s);
                return false;
            }
        }
        // The record's bytes as its lines go out, line ends included. (Added
        // as one whole number, the count is the same as added line by line:
        // every sum is a whole number of bytes, exact far beyond any piece.)
        std::size_t record_bytes = 0;
        if constexpr (batched) {
            // (Line sizes are 32-bit: the sum converts as a signed number.)
            record_bytes = driver.batch_record_bytes();
            output.section_bytes += static_cast<double>(static_cast<std::int64_t>(record_bytes));
        } else {
            constexpr double k_line_end_bytes = static_cast<double>(k_line_end_size);
            output.section_bytes += static_cast<double>(driver.code.size) + k_line_end_bytes +
                                    static_cast<double>(driver.parameters.size) + k_line_end_bytes;
        }
        // The test is taken on the count as read, before the record adds anything.
        const bool over_threshold = output.section_bytes > threshold;
        driver.take_cut_lines();
        bool split_ok = false;
        if constexpr (batched) {
            split_ok = take_batched(process_batch_record<whole_drill_cycles>, toolpath, output, driver,
                                    record_bytes);
        } else {
            split_ok = take(settings.interpret, toolpath, output, {driver.code.data, driver.code.size},
                            {driver.parameters.data, driver.parameters.size});
        }
        if (output.write_failed) {
            fail_output(s);
            return false;
        }
        if (KeyPress(k_escape_key) != 0) break;
        if ((over_threshold || driver.line_cut_due) && split_ok) {
            close_section(toolpath, output);
            if (output.write_failed) {
                fail_output(s);
                return false;
            }
            unsigned char opened = 0;
            open_next_section(output, &opened);
            if (opened == 0) {
                fail_output(s);
                return false;
            }
            show_current_section(output);
            tell_piece_begun(output, driver.line_cut_due ? k_piece_start_line : k_piece_start_size,
                             driver.record + 1);
            write_section_header(toolpath, output);
            if (output.write_failed) {
                fail_output(s);
                return false;
            }
            driver.piece_begun();
        } else if (over_threshold && settings.whole_drill_cycles &&
                   (toolpath.drill_active || toolpath.at_drill_hole)) {
            // Past the size inside a drill cycle, which allows no cut: the
            // piece runs on past the cycle's end.
            ran_on(k_ran_on_drill_cycle);
        }
    }
    return true;
}

}  // namespace

void run_sectioning(SectionState& s, unsigned char* ok) {
    RunSettings& settings = s.settings;
    ToolpathState& toolpath = s.toolpath;
    PieceOutput& output = s.output;
    *ok = 0;
    cleartextall();
    show_current_section(output);
    const double threshold = settings.size_limit - k_split_margin;
    settings.interpret = record_interpreter(settings);
    settings.interpret_batch = batch_record_interpreter(settings);
    Driver driver(s);
    // The pieces of this run hand their copies over in batches when the
    // host offers them.
    output.batches = settings.batches;
    output.batch_input = &settings.input_file;
    output.gathered = output.gathered_end = nullptr;
    output.lines_at_end = 0;
    const RecordInHand in_hand(driver.record, output);
    bool have = driver.next();
    if (settings.from_line == 0) tell_piece_begun(output, k_piece_start_first, 1);
    if (settings.from_line != 0) {
        switch (begin_restart(driver, have)) {
            case RestartOutcome::begun: break;
            case RestartOutcome::stopped:
                // Nothing was written: the run ends with no piece.
                output.discard_piece();
                output.section_count = 0;
                close_input(s);
                report_completion(output);
                *ok = 1;
                return;
            case RestartOutcome::failed: return;
        }
        if (output.write_failed) return fail_output(s);
    }
    bool looped = false;
    if (settings.batches == nullptr) {
        looped = run_records<false>(driver, have, threshold);
    } else if (settings.whole_drill_cycles) {
        looped = run_records<true, true>(driver, have, threshold);
    } else {
        looped = run_records<true, false>(driver, have, threshold);
    }
    if (!looped) return;
    if (ferror_hl(settings.input_file) != 0) {
        // The rest of the input is unknown: the piece in hand is not put in
        // place and the run is not reported as complete.
        output.discard_piece();
        show_message(load_string(k_string_read_error) + settings.last_input_path);
        close_input(s);
        return;
    }
    close_section(toolpath, output);
    if (output.write_failed) return fail_output(s);
    close_input(s);
    report_completion(output);
    *ok = 1;
}

extern "C" int m_configure(const SectionOptions* options) {
    if (!module_usable()) return 0;
    try {
        RunSettings& s = section_state.settings;
        if (options == nullptr) {
            s.by_tool = false;
            s.cut_records.clear();
            s.from_line = 0;
            s.piece_digits = 0;
            s.piece_separator.clear();
            s.cut_at_rapids = false;
            s.whole_drill_cycles = false;
            return 1;
        }
        if (options->version < k_section_options_first_version ||
            options->version > k_section_options_version) {
            return 0;
        }
        if (options->cut_line_count != 0 && options->cut_lines == nullptr) return 0;
        // A version 1 caller's layout ends before the version 2 fields: they
        // are read only when the caller says they are there.
        const bool second = options->version >= 2;
        std::string_view separator;
        if (second) {
            if (options->piece_digits > k_piece_digits_most) return 0;
            const char* const room = options->piece_separator;
            const char* const end = std::find(room, room + k_piece_separator_room, '\0');
            if (end == room + k_piece_separator_room) return 0;
            if (std::find_if(end, room + k_piece_separator_room, [](char c) { return c != '\0'; }) !=
                room + k_piece_separator_room) {
                return 0;
            }
            separator = std::string_view(room, static_cast<std::size_t>(end - room));
            if (!is_piece_separator(separator)) return 0;
        }
        std::vector<std::uint64_t> records;
        records.reserve(static_cast<std::size_t>(options->cut_line_count));
        for (std::uint64_t i = 0; i < options->cut_line_count; ++i) {
            const std::uint64_t line = options->cut_lines[i];
            if (line == 0) return 0;
            records.push_back(record_holding(line));
        }
        std::sort(records.begin(), records.end());
        records.erase(std::unique(records.begin(), records.end()), records.end());
        std::string separator_text(separator);
        s.by_tool = options->by_tool != 0;
        s.cut_records = std::move(records);
        s.from_line = options->from_line;
        s.piece_digits = second ? options->piece_digits : 0;
        s.piece_separator = std::move(separator_text);
        s.cut_at_rapids = second && options->cut_at_rapids != 0;
        s.whole_drill_cycles = second && options->whole_drill_cycles != 0;
        return 1;
    } catch (...) {
        // No memory for the lines: the modes stay as they were.
        return 0;
    }
}

extern "C" int m_services(const HostBatchServices* services) {
    if (!module_usable()) return 0;
    if (services != nullptr &&
        (services->version != k_host_batches_version || services->read_batch == nullptr ||
         services->lines_taken == nullptr || services->put_lines == nullptr || services->parsed_at_most < 0)) {
        return 0;
    }
    section_state.settings.batches = services;
    return 1;
}

extern "C" int m_listen(const SectionListener* listener) {
    if (!module_usable()) return 0;
    return listen_to(listener) ? 1 : 0;
}

// A module whose start-up failed answers no version, so hosts refuse it.
extern "C" int m_version(void) { return module_usable() ? k_interface_version : 0; }

extern "C" int m_main(void) {
    if (!module_usable()) return 1;
    SectionState& s = section_state;
    RunSettings& settings = s.settings;
    const ModuleStateGuard guard;
    try {
        if (settings.first_run) {
            settings.last_input_path.assign(current_dir()).append(k_first_run_input);
        }
        settings.first_run = false;
        unsigned char ok = 0;
        select_input(s, &ok);
        if (ok == 0) return 1;
        double size_kb = settings.size_limit * k_shown_kb_per_byte;
        get_b_real(load_string(k_string_size_prompt), k_lowest_size_kb, k_highest_size_kb,
                   &size_kb, &ok);
        if (ok == 0) {
            // Nothing is left behind: the first piece was never put in place.
            s.output.discard_piece();
            close_input(s);
            return 1;
        }
        settings.size_limit = size_kb * k_bytes_per_kb;
        run_sectioning(s, &ok);
    } catch (...) {
        // Out of memory is the only way here; leave no file open or half-written.
        s.output.discard_piece();
        if (settings.input_file != nullptr) close_input(s);
    }
    return 1;
}
