// Finding line ends many bytes at a time, for the line reader and its
// read-ahead workers.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bytes whose line feeds one mask holds.
inline constexpr std::size_t k_line_feed_chunk = 64;

// Bit i is set when byte i of the k_line_feed_chunk bytes at `p` is a line
// feed. All of them must be readable.
inline std::uint64_t line_feed_mask(const char* p) {
    std::uint64_t mask = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    for (std::size_t i = 0; i < k_line_feed_chunk / 16; ++i) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        const auto feeds = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, feed)));
        mask |= static_cast<std::uint64_t>(feeds) << (16 * i);
    }
#else
    for (std::size_t i = 0; i < k_line_feed_chunk; ++i) {
        mask |= static_cast<std::uint64_t>(p[i] == '\n') << i;
    }
#endif
    return mask;
}

// The mask of the line feeds among the first `size` bytes at `p`, at most
// k_line_feed_chunk; all k_line_feed_chunk bytes must be readable.
inline std::uint64_t line_feeds_in(const char* p, std::size_t size) {
    const std::uint64_t mask = line_feed_mask(p);
    return size >= k_line_feed_chunk ? mask : mask & ((std::uint64_t{1} << size) - 1);
}
