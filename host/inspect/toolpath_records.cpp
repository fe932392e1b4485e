#include "host/inspect/toolpath_records.h"

#include <cmath>

#include "shell/host_services.h"

RecordValues read_record(std::string_view code_line, std::string_view parameter_line) {
    RecordValues r;
    // A plain run of digits is by far the most common code line.
    if (!code_line.empty() && code_line.size() <= 4) {
        int plain = 0;
        bool digits = true;
        for (const char c : code_line) {
            if (c < '0' || c > '9') {
                digits = false;
                break;
            }
            plain = plain * 10 + (c - '0');
        }
        if (digits) {
            r.code = static_cast<std::int16_t>(plain);
            parse_reals(parameter_line.data(), parameter_line.size(), k_record_numbers, r.p,
                        &r.count);
            return r;
        }
    }
    parse_reals(code_line.data(), code_line.size(), k_record_numbers, r.p, &r.count);
    if (r.count != 1) {
        // Not exactly one number: code 0, read from the code line's numbers.
        r.code = k_code_rapid;
        return r;
    }
    r.code = round_to_int16(r.p[0]);
    parse_reals(parameter_line.data(), parameter_line.size(), k_record_numbers, r.p, &r.count);
    return r;
}

bool read_number_token(std::string_view token, double& value) {
    if (token.empty()) return false;
    for (const char c : token) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f') return false;
    }
    double values[1];
    std::int16_t count = 0;
    parse_reals(token.data(), token.size(), 1, values, &count);
    if (count != 1) return false;
    value = values[0];
    return true;
}

bool is_motion(std::int16_t code) {
    switch (code) {
        case k_code_rapid:
        case k_code_linear:
        case k_code_arc_cw:
        case k_code_arc_ccw:
        case k_code_multi_axis:
        case k_code_drill:
        case k_code_drill_unkept: return true;
        default: return false;
    }
}

bool is_record_code(std::string_view code_line) {
    double values[2];
    std::int16_t count = 0;
    parse_reals(code_line.data(), code_line.size(), 2, values, &count);
    return count == 1 && std::floor(values[0]) == values[0];
}

bool is_tool_change(std::int16_t code) {
    return code == k_code_tool_change_0 || code == k_code_tool_change ||
           code == k_code_tool_change_2;
}

bool record_end_point(const RecordValues& r, Point3& point) {
    switch (r.code) {
        case k_code_rapid:
        case k_code_linear:
        case k_code_drill:
        case k_code_drill_unkept: point = {r.p[1], r.p[2], r.p[3]}; return true;
        case k_code_arc_cw:
        case k_code_arc_ccw: point = {r.p[2], r.p[3], r.p[6]}; return true;
        case k_code_multi_axis: point = {r.p[0], r.p[1], r.p[2]}; return true;
        default: return false;
    }
}
