// The answering host's dialogue services of the host's core library.
#include <cstdio>
#include <string>

#include "answering/answering_host.h"
#include "seam/host_services.h"
#include "seam/record_format.h"

double tol = k_default_tolerance;

namespace {

bool has_input = false;
std::string input_answer;
double size_answer = 0.0;
bool completed = false;
void* offered_resource_instance = nullptr;

}  // namespace

// The text is copied into input_answer, so the caller's string need not outlive the call.
// has_input keeps a null input apart from an empty one. The resource instance noted by an earlier
// prompt is left as it was.
extern "C" void answering_set_answers(const char* input, double size_kb) {
    has_input = input != nullptr;
    input_answer = input != nullptr ? input : "";
    size_answer = size_kb;
    completed = false;
}

extern "C" int answering_run_completed(void) { return completed ? 1 : 0; }

extern "C" void* answering_offered_resource_instance(void) { return offered_resource_instance; }

// The pointer given through chosen is input_answer's own storage, so it holds only until the next
// answering_set_answers. A cancelled prompt still notes the resource instance, but leaves *chosen
// untouched.
extern "C" unsigned char PromptForFileToOpen(const char* /*offered*/, const char* /*mode*/,
                                             const char* /*extension*/, int, int,
                                             void* resource_instance, void* /*parent*/,
                                             const char** chosen) {
    offered_resource_instance = resource_instance;
    if (!has_input) return 0;
    *chosen = input_answer.c_str();
    return 1;
}

extern "C" void get_b_real(const char* /*prompt*/, double lower, double upper, double* value,
                           unsigned char* ok) {
    *ok = 0;
    if (size_answer != 0.0) {
        // Written as a negated conjunction so that a NaN, which fails both comparisons, is refused
        // as well. With bounds 1 to 100, a size of 250 returns here with *ok still 0 and *value
        // unchanged.
        if (!(size_answer >= lower && size_answer <= upper)) return;
        *value = size_answer;
    }
    *ok = 1;
}

extern "C" void message_box_ok(const char* text, const char* /*caption*/, std::int16_t,
                               void* /*parent*/) {
    std::printf("%s\n", text);
}

extern "C" unsigned char message_box_yes_no(const char* question, const char* /*caption*/,
                                            std::int16_t, void* /*parent*/) {
    std::printf("%s yes\n", question);
    return 1;
}

extern "C" void cleartextall(void) {}

// The module reports the count of a completed run just before its message.
extern "C" void write_int(std::int32_t /*value*/, std::int16_t /*width*/) { completed = true; }
