// A host for tests: answers the module's prompts from a script and records
// every dialogue call, so tests can check how the world was used.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

struct ScriptedHost {
    std::string working_directory = "/work/";
    // The file prompt's answer; none cancels it. An empty text keeps the offer.
    std::optional<std::string> input_answer;
    // The size prompt's answer in KB; none cancels it, NaN keeps the offer.
    std::optional<double> size_answer;
    // Answers to overwrite questions, in order; yes once they run out.
    std::deque<bool> overwrite_answers;
    // KeyPress reports Escape from this poll on (1 is the first record's poll).
    long escape_at_poll = 0;

    long polls = 0;
    std::vector<std::string> transcript;
};

// The host the test binary links in.
ScriptedHost& scripted_host();

// A fresh script: no answers, empty transcript, and the tolerance `tol`
// back at k_default_tolerance.
void reset_scripted_host();
