// The one run-state record of the module and its load values.
#pragma once

#include <cassert>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/host_services.h"
#include "toolpath/record_format.h"

struct SectionState {
    // Settings and files.
    bool first_run = true;
    double size_limit = k_default_size_kb * k_bytes_per_kb;  // bytes
    std::string last_input_path;
    HostInput* input_file = nullptr;
    HostFile* section_file = nullptr;
    std::string base_name;
    std::string section_path;
    // Set once a write or close of the current piece has failed.
    bool write_failed = false;
    // While set, nothing reaches the piece: records before a restart are
    // followed, not written.
    bool output_suppressed = false;

    // The modes a host asked for (m_configure); they hold for every run.
    bool by_tool = false;
    std::vector<std::uint64_t> cut_records;  // records holding the cut lines, ascending
    std::uint64_t from_line = 0;             // 0: the whole program

    // Counters and the header flag.
    std::int32_t section_count = 0;
    double section_bytes = 0.0;
    bool header_pending = false;

    // Tool position and feeds, in the units of the toolpath.
    double cur_x = 0.0, cur_y = 0.0, cur_z = 0.0;
    double prev_x = 0.0, prev_y = 0.0, prev_z = 0.0;
    double feed_rate = 0.0;
    double plunge_feed = 0.0;
    double move_flag = 0.0;
    double restart_x = 0.0, restart_y = 0.0, restart_z = 0.0;
    double split_z = 0.0;
    double home_x = 0.0, home_y = 0.0, home_z = 0.0;
    // Motion records copied so far in the run (generated moves don't count).
    std::uint64_t copied_moves = 0;
    // Set when a piece begins with a copied tool change: the machine is not
    // where the tracked position says, so the next move is copied even when
    // it repeats that position.
    bool position_unknown = false;

    // Modes.
    bool multi_axis = false;
    bool drill_active = false;
    std::int16_t restate_1014 = 0;

    // Kept parameter lines and program texts.
    std::string tool_line;
    std::string drill_line;
    std::string text_1011, text_1012, text_1013, text_1014, text_1016, text_1017, text_1020,
        text_1025, text_1050;
};

// The module's run state; lives while the module is loaded. Defined where
// the module's load order is set (the module library, or
// section_state_instance.cpp for programs that link the engine directly).
extern SectionState section_state;

// A record holding the load values.
SectionState loaded_section_state();

// Gives every field its load value again (for tests).
void reset_section_state();

// Gives the toolpath fields (everything but the settings first_run,
// size_limit and last_input_path, and the open files) their load values:
// each run starts from a clean toolpath state.
void reset_toolpath_state();

// The kept text of `code`, one of k_restated_texts.
inline std::string& kept_text(SectionState& s, std::int16_t code) {
    switch (code) {
        case k_code_text_1050: return s.text_1050;
        case k_code_text_1011: return s.text_1011;
        case k_code_text_1012: return s.text_1012;
        case k_code_text_1013: return s.text_1013;
        case k_code_text_1014: return s.text_1014;
        case k_code_text_1016: return s.text_1016;
        case k_code_text_1017: return s.text_1017;
        case k_code_text_1020: return s.text_1020;
        case k_code_text_1025: return s.text_1025;
        default: assert(false && "a code no header restates"); return s.text_1025;
    }
}

// Moves the tracked tool position to (x, y, z); the position it leaves
// becomes the previous one.
inline void move_to(double x, double y, double z) {
    SectionState& s = section_state;
    s.position_unknown = false;
    s.prev_x = s.cur_x;
    s.prev_y = s.cur_y;
    s.prev_z = s.cur_z;
    s.cur_x = x;
    s.cur_y = y;
    s.cur_z = z;
}
