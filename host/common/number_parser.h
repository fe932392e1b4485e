// What the host's number parser offers the other host services: parsing a
// line where it lies, in memory that may be read a little past its end.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes that may be read past the end of a line parsed in place; the line
// reader keeps this many readable bytes after everything it holds.
inline constexpr std::size_t k_read_padding = 64;

// Parses `text` as parse_reals does into values[0..count-1] and returns the
// count; the values beyond it are left as they are. At least k_read_padding
// readable bytes must follow `text + size`. Safe on any thread.
std::int16_t parse_reals_in_place(const char* text, std::size_t size, std::int16_t max,
                                  double* values);

// Declares `size` bytes at `begin` (owned by `owner`; `slot` 0 to 3 tells
// an owner's blocks apart) readable through k_read_padding bytes past any
// line in them, so parse_reals reads such lines where they lie. A null
// `begin` withdraws the slot.
void host_declare_padded(const void* owner, int slot, const char* begin, std::size_t size);

// Withdraws every block `owner` declared.
void host_forget_padded(const void* owner);

// Numbers parsed ahead of time for some lines, by the line reader's workers.
class PreparsedLines {
public:
    // Sets what parse_reals would set for these arguments and returns true,
    // when the line at `text` of `size` bytes is one it has parsed and its
    // numbers answer `max`; false otherwise, setting nothing.
    virtual bool answer(const char* text, std::size_t size, std::int16_t max, double* values,
                        std::int16_t* count) const = 0;

protected:
    ~PreparsedLines() = default;
};

// parse_reals asks `lines` first from now on; null: parses every line itself.
// Called on the thread that calls parse_reals.
void host_use_preparsed(const PreparsedLines* lines);

// Stops asking `lines`, if parse_reals asks it.
void host_forget_preparsed(const PreparsedLines* lines);
