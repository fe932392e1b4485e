/*
 * Gives each copy its own text and array, so later changes to one object never reach the other.
 */
#include "shell/long_process.h"

#include <cstddef>
#include <iterator>

CLongProcess::CLongProcess(const CLongProcess& other) : code(other.code), text(other.text) {
    for (std::size_t i = 0; i < std::size(values); ++i) values[i] = other.values[i];
}

CLongProcess& CLongProcess::operator=(const CLongProcess& other) {
    // Self-assignment needs no test: each member just takes its own value.
    code = other.code;
    text = other.text;
    for (std::size_t i = 0; i < std::size(values); ++i) values[i] = other.values[i];
    return *this;
}
