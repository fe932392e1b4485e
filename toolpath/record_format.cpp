#include "toolpath/record_format.h"

#include <cmath>

std::int16_t round_to_int16(double value) {
    const double rounded = value < 0.0 ? std::ceil(value - 0.5) : std::floor(value + 0.5);
    // fmod is exact, so this is the low 16 bits of any finite integer value.
    double low = std::fmod(rounded, 65536.0);
    if (low < 0.0) low += 65536.0;
    const auto bits = static_cast<std::int32_t>(low);
    return static_cast<std::int16_t>(bits >= 32768 ? bits - 65536 : bits);
}
