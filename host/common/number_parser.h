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
