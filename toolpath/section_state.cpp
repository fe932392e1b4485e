#include "toolpath/section_state.h"

namespace {

// Kept lines are reused for every record; room for ordinary lines up front
// keeps the record loop free of allocation.
constexpr std::size_t k_line_reserve = 512;

void reserve_lines(SectionState& state) {
    for (std::string* line :
         {&state.tool_line, &state.drill_line, &state.text_1011, &state.text_1012,
          &state.text_1013, &state.text_1014, &state.text_1016, &state.text_1017,
          &state.text_1020, &state.text_1025, &state.text_1050}) {
        line->reserve(k_line_reserve);
    }
}

}  // namespace

SectionState loaded_section_state() {
    SectionState state;
    reserve_lines(state);
    return state;
}

void reset_section_state() { section_state = loaded_section_state(); }

void reset_toolpath_state() {
    SectionState& s = section_state;
    s.section_bytes = 0.0;
    s.header_pending = false;
    s.cur_x = s.cur_y = s.cur_z = 0.0;
    s.prev_x = s.prev_y = s.prev_z = 0.0;
    s.feed_rate = s.plunge_feed = s.move_flag = 0.0;
    s.restart_x = s.restart_y = s.restart_z = 0.0;
    s.split_z = 0.0;
    s.home_x = s.home_y = s.home_z = 0.0;
    s.copied_moves = 0;
    s.position_unknown = false;
    s.output_suppressed = false;
    s.multi_axis = false;
    s.drill_active = false;
    s.restate_1014 = 0;
    for (std::string* line : {&s.tool_line, &s.drill_line, &s.text_1011, &s.text_1012,
                              &s.text_1013, &s.text_1014, &s.text_1016, &s.text_1017,
                              &s.text_1020, &s.text_1025, &s.text_1050}) {
        line->clear();
    }
}
