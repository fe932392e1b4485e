#include "shell/sectioning_command.h"

#include <charconv>
#include <string>
#include <string_view>

#include "resources/string_ids.h"
#include "restate/section_header.h"
#include "restate/section_trailer.h"
#include "shell/host_services.h"
#include "shell/module_shell.h"
#include "toolpath/record_interpreter.h"
#include "toolpath/section_state.h"

namespace {

constexpr const char* k_first_run_input = "T.TQX";
constexpr const char* k_section_extension = ".TQX";
constexpr double k_shown_kb_per_byte = 0.001;
constexpr double k_bytes_per_entered_kb = 1000.0;
constexpr double k_lowest_size_kb = 1.0;
constexpr double k_highest_size_kb = 1e35;
constexpr double k_split_margin = 50.0;
constexpr std::int16_t k_escape_key = 27;
constexpr std::int16_t k_box_style = 2;

void append_decimal(std::string& text, std::int32_t value) {
    char digits[16];
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, value);
    text.append(digits, end.ptr);
}

void show_message(const std::string& text) { message_box_ok(text.c_str(), "", k_box_style, nullptr); }

void show_current_section() {
    static std::string status;
    status.assign(load_string(k_string_current_output)).append(section_state.section_path);
    UpdateStatusBarText(status.c_str());
}

void close_input() {
    fclose_input(section_state.input_file);
    section_state.input_file = nullptr;
}

// Ends a run whose piece could not be opened, written or closed: nothing
// more is written and no completion message is shown.
void fail_output() {
    SectionState& s = section_state;
    if (s.section_file != nullptr) {
        fdiscard_hl(s.section_file);
        s.section_file = nullptr;
    }
    show_message(load_string(k_string_output_error));
    close_input();
}

// Reads one record; false once the input holds no further whole record.
bool read_record(std::string_view& code_line, std::string_view& parameter_line) {
    HostInput* const input = section_state.input_file;
    HostText code{};
    HostText parameters{};
    freadln(input, &code);
    freadln(input, &parameters);
    if (feof_hl(input) != 0) return false;
    code_line = {code.data, code.size};
    parameter_line = {parameters.data, parameters.size};
    return true;
}

}  // namespace

void open_next_section(unsigned char* ok) {
    SectionState& s = section_state;
    s.section_bytes = 0.0;
    s.section_count += 1;
    *ok = 0;
    s.section_path.assign(s.base_name);
    append_decimal(s.section_path, s.section_count);
    s.section_path.append(k_section_extension);
    if (file_exists(s.section_path.c_str(), 0) != 0) {
        const std::string question = s.section_path + load_string(k_string_overwrite);
        if (message_box_yes_no(question.c_str(), "", k_box_style, nullptr) == 0) return;
    }
    s.write_failed = false;
    s.section_file = fopen_hl("", s.section_path.c_str(), "w", ok);
}

void select_input(unsigned char* ok) {
    SectionState& s = section_state;
    const ModuleStateGuard guard;
    s.section_count = 0;
    const char* chosen_text = nullptr;
    if (PromptForFileToOpen(s.last_input_path.c_str(), "r", k_section_extension, 0, 0,
                            module_resource_instance(), nullptr, &chosen_text) == 0 ||
        chosen_text == nullptr) {
        return;
    }
    const std::string chosen = chosen_text;
    s.input_file = fopen_input(chosen.c_str());
    if (s.input_file == nullptr) {
        show_message(load_string(k_string_input_error) + chosen);
        return;
    }
    s.last_input_path = chosen;
    HostText directory{};
    HostText name{};
    HostText extension{};
    reduce_filename(chosen.c_str(), &directory, &name, &extension);
    s.base_name.assign(directory.data, directory.size).append(name.data, name.size);
    // Every run starts from a clean toolpath state: nothing of an earlier
    // file's motion, cycles or texts leaks into this one.
    reset_toolpath_state();
    open_next_section(ok);
    if (*ok == 0) close_input();
}

void run_sectioning(unsigned char* ok) {
    SectionState& s = section_state;
    *ok = 0;
    cleartextall();
    show_current_section();
    const double threshold = s.size_limit - k_split_margin;
    std::string_view code_line;
    std::string_view parameter_line;
    while (read_record(code_line, parameter_line)) {
        unsigned char split_ok = 0;
        s.section_bytes += static_cast<double>(code_line.size()) + 2.0 +
                           static_cast<double>(parameter_line.size()) + 2.0;
        // The test is taken on the count as read, before the record adds anything.
        const bool over_threshold = s.section_bytes > threshold;
        process_record(code_line, parameter_line, &split_ok);
        if (s.write_failed) return fail_output();
        if (KeyPress(k_escape_key) != 0) break;
        if (over_threshold && split_ok != 0) {
            close_section();
            if (s.write_failed) return fail_output();
            unsigned char opened = 0;
            open_next_section(&opened);
            if (opened == 0) return fail_output();
            show_current_section();
            write_section_header();
            if (s.write_failed) return fail_output();
        }
    }
    if (ferror_hl(s.input_file) != 0) {
        // The rest of the input is unknown: the piece in hand is not put in
        // place and the run is not reported as complete.
        fdiscard_hl(s.section_file);
        s.section_file = nullptr;
        show_message(load_string(k_string_read_error) + s.last_input_path);
        close_input();
        return;
    }
    close_section();
    if (s.write_failed) return fail_output();
    close_input();
    std::string completion = load_string(k_string_completed);
    completion.push_back(' ');
    append_decimal(completion, s.section_count);
    completion.append(load_string(k_string_files_written));
    write_int(s.section_count, 0);
    show_message(completion);
    *ok = 1;
}

// A module whose start-up failed answers no version, so hosts refuse it.
extern "C" int m_version(void) { return module_usable() ? k_interface_version : 0; }

extern "C" int m_main(void) {
    if (!module_usable()) return 1;
    SectionState& s = section_state;
    const ModuleStateGuard guard;
    try {
        if (s.first_run) s.last_input_path.assign(current_dir()).append(k_first_run_input);
        s.first_run = false;
        unsigned char ok = 0;
        select_input(&ok);
        if (ok == 0) return 1;
        double size_kb = s.size_limit * k_shown_kb_per_byte;
        get_b_real(load_string(k_string_size_prompt), k_lowest_size_kb, k_highest_size_kb,
                   &size_kb, &ok);
        if (ok == 0) {
            // Nothing is left behind: the first piece was never put in place.
            fdiscard_hl(s.section_file);
            s.section_file = nullptr;
            close_input();
            return 1;
        }
        s.size_limit = size_kb * k_bytes_per_entered_kb;
        run_sectioning(&ok);
    } catch (...) {
        // Out of memory is the only way here; leave no file open or half-written.
        if (s.section_file != nullptr) fdiscard_hl(s.section_file);
        s.section_file = nullptr;
        if (s.input_file != nullptr) close_input();
    }
    return 1;
}
