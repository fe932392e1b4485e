/*
 * Stands in for the host's services in tests: each prompt is written to the transcript first and
 * then answered from the one ScriptedHost object, so cancelled prompts are recorded too. Tests
 * fill that object through scripted_host before the run and read it afterwards. The script is used
 * up as it goes, overwrite answers by removal and Escape by a poll count, so a new test begins
 * with reset_scripted_host.
 */
#include "test/scripted_host.h"

#include <charconv>
#include <cmath>
#include <string>

#include "seam/host_services.h"
#include "seam/record_format.h"

namespace {

ScriptedHost host;
// Holds the text the caller is pointed at, so the pointer outlives the call; the next accepted
// prompt replaces it.
std::string chosen_path;

std::string number_text(double value) {
    char text[64];
    const std::to_chars_result end = std::to_chars(text, text + sizeof text, value);
    return std::string(text, end.ptr);
}

}  // namespace

ScriptedHost& scripted_host() { return host; }

double tol = k_default_tolerance;

void reset_scripted_host() {
    host = ScriptedHost{};
    tol = k_default_tolerance;
}

extern "C" const char* current_dir(void) { return host.working_directory.c_str(); }

extern "C" void UpdateStatusBarText(const char* text) {
    host.transcript.push_back(std::string("status: ") + text);
}

extern "C" unsigned char KeyPress(std::int16_t key) {
    // Only Escape (27) counts as a poll.
    if (key != 27) return 0;
    ++host.polls;
    // With escape_at_poll 3, polls 1 and 2 return 0, the third and later ones 1; at 0 Escape is
    // never reported.
    return host.escape_at_poll > 0 && host.polls >= host.escape_at_poll ? 1 : 0;
}

extern "C" unsigned char PromptForFileToOpen(const char* offered, const char* mode,
                                             const char* extension, int, int, void*, void*,
                                             const char** chosen) {
    host.transcript.push_back(std::string("file prompt: ") + offered + " [" + mode + " " +
                              extension + "]");
    if (!host.input_answer) return 0;
    chosen_path = host.input_answer->empty() ? std::string(offered) : *host.input_answer;
    *chosen = chosen_path.c_str();
    return 1;
}

extern "C" void get_b_real(const char* prompt, double lower, double upper, double* value,
                           unsigned char* ok) {
    // The offer is recorded before the answer replaces it.
    host.transcript.push_back(std::string("size prompt: ") + prompt + number_text(*value) + " [" +
                              number_text(lower) + ", " + number_text(upper) + "]");
    *ok = 0;
    if (!host.size_answer) return;
    // The bounds are recorded but not applied, so a script can answer outside them.
    if (!std::isnan(*host.size_answer)) *value = *host.size_answer;
    *ok = 1;
}

extern "C" void message_box_ok(const char* text, const char*, std::int16_t, void*) {
    host.transcript.push_back(std::string("message: ") + text);
}

extern "C" unsigned char message_box_yes_no(const char* question, const char*, std::int16_t,
                                            void*) {
    host.transcript.push_back(std::string("question: ") + question);
    if (host.overwrite_answers.empty()) return 1;
    const bool yes = host.overwrite_answers.front();
    host.overwrite_answers.pop_front();
    return yes ? 1 : 0;
}

extern "C" void cleartextall(void) { host.transcript.emplace_back("clear"); }

extern "C" void write_int(std::int32_t value, std::int16_t width) {
    host.transcript.push_back("write_int: " + std::to_string(value) + " " + std::to_string(width));
}
