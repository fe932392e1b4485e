/*
 * Gets codes, numbers and end points out of record lines, with parse_reals doing the number
 * reading throughout. The functions keep no state; a caller reads a record first and then asks for
 * its end point.
 */
#include "inspect/toolpath_records.h"

#include "seam/host_services.h"

namespace {

// The host's number parser, as read_code_line reads a code line's numbers.
constexpr auto k_host_numbers = [](const char* text, std::size_t size, std::int16_t max,
                                   double* values, std::int16_t* count) {
    parse_reals(text, size, max, values, count);
};

}  // namespace

RecordValues read_record(std::string_view code_line, std::string_view parameter_line) {
    RecordValues r;
    r.code = read_code_line(code_line, k_record_numbers, r.p, &r.count, k_host_numbers, [&](std::int16_t) {
        parse_reals(parameter_line.data(), parameter_line.size(), k_record_numbers, r.p, &r.count);
    });
    return r;
}

bool read_number_token(std::string_view token, double& value) {
    if (token.empty()) return false;
    for (const char c : token) {
        if (is_number_separator(c)) return false;
    }
    double values[1];
    std::int16_t count = 0;
    // With room for one value, count cannot reveal a second number; the separator test above has
    // to rule that out.
    parse_reals(token.data(), token.size(), 1, values, &count);
    if (count != 1) return false;
    value = values[0];
    return true;
}

bool is_record_code(std::string_view code_line) {
    // Room for two lets count tell a line holding one number from a line holding more.
    double values[2];
    std::int16_t count = 0;
    parse_reals(code_line.data(), code_line.size(), 2, values, &count);
    return is_record_code_number(count, values[0]);
}

bool record_end_point(const RecordValues& r, Point3& point) {
    PointPositions at{};
    // On false `point` is left untouched, so a caller can keep its previous position.
    if (!end_point_positions(r.code, at)) return false;
    point = {r.p[at.x], r.p[at.y], r.p[at.z]};
    return true;
}
