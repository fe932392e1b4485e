// The line reader's pipeline. The reader thread fills a ring of blocks, each
// ending at a line end (the bytes after the last one move to the next
// block); a worker finds a block's lines and parses each line's numbers into
// the block; the calling thread hands out the lines of the ready blocks in
// order and answers parse_reals for the two lines it handed out last. A
// block goes back to the reader once no line handed out can still be in
// use, so the memory stays bounded whatever the size of the input.
#include "common/read_ahead.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <bit>
#include <condition_variable>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "common/code_lines.h"
#include "common/helper_thread.h"
#include "common/line_feeds.h"
#include "common/number_parser.h"
#include "seam/record_format.h"

namespace {

// Bytes read into a block at a time: small enough that the ring stays a few
// megabytes, large enough that the hand-overs cost nothing per line.
constexpr std::size_t k_block_bytes = std::size_t{64} << 10;
// Times the calling thread looks for its next block before it sleeps.
constexpr int k_spins = 4000;
// The largest block: line offsets are 32-bit.
constexpr std::size_t k_largest_block = std::size_t{0xFFFFFFFF} - k_read_padding;

// One line of a block.
struct LineEntry {
    std::uint32_t begin;        // offset of its first byte in the block
    std::uint32_t size;         // without its line end
    std::uint32_t first_value;  // its numbers' index in the block's values
    std::int16_t count;         // how many numbers it starts with, at most k_preparsed_numbers;
                                // k_not_parsed for a plain record code
    std::uint8_t kind;          // a code line's CodeLineKind; 0 for a parameter line
};

// The count of a line not parsed ahead: a record code of one to four digits,
// which the record loop reads without parsing.
constexpr std::int16_t k_not_parsed = -1;

// How many code lines of a block are of each kind (every combination of
// CodeLineKind's bits).
struct BlockCodeLines {
    static constexpr std::size_t k_kinds = 8;
    std::uint32_t of_kind[k_kinds] = {};
};

// The line feeds among the first `size` bytes at `data`, 16 bytes at a
// time where the build has SSE2.
std::uint64_t count_line_feeds(const char* data, std::size_t size) {
    std::uint64_t feeds = 0;
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i feed = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    const auto at_feeds = [&](std::size_t offset) {
        return _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + offset)), feed);
    };
    while (size - at >= 16) {
        // A byte of the sums counts up to 255 line feeds: at most 63 steps
        // of 64 bytes, four a step; then the last whole 16 bytes.
        __m128i sums = zero;
        if (size - at >= 64) {
            const std::size_t stop = at + 64 * std::min<std::size_t>(63, (size - at) / 64);
            for (; at < stop; at += 64) {
                const __m128i pairs = _mm_add_epi8(at_feeds(at), at_feeds(at + 16));
                sums = _mm_sub_epi8(sums, _mm_add_epi8(pairs, _mm_add_epi8(at_feeds(at + 32), at_feeds(at + 48))));
            }
        } else {
            for (; size - at >= 16; at += 16) sums = _mm_sub_epi8(sums, at_feeds(at));
        }
        // Two sums of eight bytes each, in the low 16 bits of each half.
        const __m128i total = _mm_sad_epu8(sums, zero);
        feeds += static_cast<std::uint64_t>(_mm_extract_epi16(total, 0)) +
                 static_cast<std::uint64_t>(_mm_extract_epi16(total, 4));
    }
#endif
    for (; at < size; ++at) feeds += data[at] == '\n' ? 1 : 0;
    return feeds;
}

struct Block {
    std::unique_ptr<char[]> data;  // capacity bytes and k_read_padding more
    std::size_t capacity = 0;
    std::size_t size = 0;  // bytes of its lines
    bool last = false;     // no block follows
    bool failed = false;   // reading failed here, or there was no memory
    // Lines of the input before its first one, counted by the reader: the
    // worker knows its code lines (those of odd line numbers) by it.
    std::uint64_t first_line = 0;
    std::vector<LineEntry> lines;
    std::vector<double> values;
    // The lines again as read_batch hands them out, with their numbers.
    std::vector<HostBatchLine> batch;
    BlockCodeLines codes;
    std::atomic<bool> ready{false};  // parsed: the calling thread may take it
};

// Makes `block` hold at least `wanted` bytes, keeping its first `kept`.
bool grow(Block& block, std::size_t wanted, std::size_t kept) {
    if (block.capacity >= wanted) return true;
    if (wanted > k_largest_block) return false;
    std::unique_ptr<char[]> bigger(new (std::nothrow) char[wanted + k_read_padding]());
    if (bigger == nullptr) return false;
    if (kept > 0) std::memcpy(bigger.get(), block.data.get(), kept);
    block.data = std::move(bigger);
    block.capacity = wanted;
    return true;
}

// The offset just past the last line feed in the first `size` bytes of
// `data`; 0 when there is none.
std::size_t after_last_line_feed(const char* data, std::size_t size) {
    for (std::size_t at = size; at > 0; --at) {
        if (data[at - 1] == '\n') return at;
    }
    return 0;
}

// The padding after a block's capacity lets the line feeds of its last
// bytes be looked for a chunk at a time.
static_assert(k_read_padding >= k_line_feed_chunk, "a chunk read from a block's last byte");

// A line handed out: its entry in its block.
struct HandedLine {
    const LineEntry* entry = nullptr;  // null: none yet
    const Block* block = nullptr;
};

// Fills `block.batch` from its lines and values: each line's bytes, its
// numbers and whether its line end is a carriage return and a line feed
// (the next line begins two bytes after it, or the block's lines end there).
void make_batch_lines(Block& block) {
    block.batch.resize(block.lines.size());
    const char* const data = block.data.get();
    const std::size_t n = block.lines.size();
    for (std::size_t i = 0; i < n; ++i) {
        const LineEntry& entry = block.lines[i];
        const std::size_t next = i + 1 < n ? block.lines[i + 1].begin : block.size;
        const bool parsed = entry.count != k_not_parsed;
        block.batch[i] = {data + entry.begin,
                          parsed && entry.count > 0 ? block.values.data() + entry.first_value : nullptr,
                          entry.size,
                          parsed ? entry.count : k_line_not_parsed,
                          static_cast<std::uint8_t>(next - entry.begin - entry.size == 2 ? 1 : 0),
                          0};
    }
}

}  // namespace

class ReadAhead final : public PreparsedLines {
public:
    ReadAhead(std::FILE* stream, std::size_t blocks) : stream_(stream), blocks_(blocks) {}
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    ~ReadAhead() { stop(); }

    // Starts the threads; false (none left running) when one could not be.
    bool start(unsigned workers);
    void stop();
    bool next_line(HostText* line);
    bool next_batch(std::size_t max, HostBatch* batch);
    bool failed() const { return failed_; }
    std::uint64_t bytes() const { return bytes_; }
    // What was seen of the code lines of the `lines` lines handed out.
    HostInputFacts facts(std::uint64_t lines) const;
    bool answer(const char* text, std::size_t size, std::int16_t max, double* values,
                std::int16_t* count) const override;

private:
    Block& slot(std::uint64_t sequence) { return blocks_[sequence % blocks_.size()]; }
    void read_loop();
    void fill(Block& block);
    void parse_loop();
    void wait_ready(Block& block);
    void release_before(std::uint64_t sequence);
    bool next_block();
    void count_block_left();

    std::FILE* const stream_;
    std::vector<Block> blocks_;
    std::vector<char> carry_;  // the reader's: bytes after the last line end of its last block
    std::uint64_t lines_filled_ = 0;  // the reader's: line feeds of the blocks it filled
    std::vector<std::thread> threads_;

    std::mutex mutex_;
    std::condition_variable reader_wake_;
    std::condition_variable worker_wake_;
    std::condition_variable main_wake_;
    // Guarded by mutex_.
    bool stopping_ = false;
    std::uint64_t filled_ = 0;    // blocks the reader has filled
    std::uint64_t taken_ = 0;     // blocks the workers have taken
    std::uint64_t released_ = 0;  // blocks the calling thread gave back

    // The calling thread's.
    std::uint64_t current_ = 0;              // sequence number of the block it hands lines from
    Block* block_ = nullptr;                 // that block, once ready
    const LineEntry* next_entry_ = nullptr;  // its next line
    const LineEntry* end_entry_ = nullptr;
    std::uint64_t given_back_ = 0;     // blocks before this one are released
    HandedLine newer_;                 // the line handed out last
    HandedLine older_;                 // and the one before it
    std::uint64_t newer_block_ = 0;    // sequence number of the block of newer_
    std::uint64_t bytes_ = 0;
    // The code lines of the blocks left behind, and their lines.
    CodeLineTally codes_;
    std::uint64_t lines_left_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

bool ReadAhead::start(unsigned workers) {
    try {
        for (unsigned i = 0; i < workers; ++i) {
            threads_.push_back(start_helper_thread([this] { parse_loop(); }));
        }
        threads_.push_back(start_helper_thread([this] { read_loop(); }));
    } catch (const std::system_error&) {
        stop();
        return false;
    }
    return true;
}

void ReadAhead::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    reader_wake_.notify_all();
    worker_wake_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
}

void ReadAhead::read_loop() {
    for (std::uint64_t sequence = 0;; ++sequence) {
        {
            std::unique_lock lock(mutex_);
            reader_wake_.wait(lock, [&] {
                return stopping_ || sequence < released_ + blocks_.size();
            });
            if (stopping_) return;
        }
        Block& block = slot(sequence);
        fill(block);
        {
            const std::lock_guard lock(mutex_);
            filled_ = sequence + 1;
        }
        worker_wake_.notify_one();
        if (block.last) return;
    }
}

// Reads into `block` the bytes carried over and then as many whole lines as
// fit; a line longer than the block makes it grow.
void ReadAhead::fill(Block& block) {
    block.last = false;
    block.failed = false;
    std::size_t used = carry_.size();
    if (!grow(block, std::max(k_block_bytes, used + k_block_bytes / 2), 0)) {
        block.size = 0;
        block.last = block.failed = true;
        return;
    }
    if (used > 0) std::memcpy(block.data.get(), carry_.data(), used);
    carry_.clear();
    for (;;) {
        const std::size_t got = std::fread(block.data.get() + used, 1, block.capacity - used, stream_);
        used += got;
        if (got == 0) {
            // The end: the bytes after the last line end are its last line.
            block.last = true;
            block.failed = std::ferror(stream_) != 0;
            break;
        }
        const std::size_t lines_end = after_last_line_feed(block.data.get(), used);
        if (lines_end > 0) {
            carry_.assign(block.data.get() + lines_end, block.data.get() + used);
            used = lines_end;
            break;
        }
        if (used == block.capacity && !grow(block, block.capacity * 2, used)) {
            block.last = block.failed = true;
            break;
        }
    }
    block.size = used;
    block.first_line = lines_filled_;
    // The block's padding makes its last chunk readable whole.
    lines_filled_ += count_line_feeds(block.data.get(), used);
}

void ReadAhead::parse_loop() {
    for (;;) {
        std::uint64_t sequence = 0;
        {
            std::unique_lock lock(mutex_);
            worker_wake_.wait(lock, [&] { return stopping_ || taken_ < filled_; });
            if (stopping_) return;
            sequence = taken_++;
        }
        Block& block = slot(sequence);
        block.lines.clear();
        BlockCodeLines codes;
        // A line is a code line when its index, counted from the input's
        // first line, is even.
        std::uint64_t place = block.first_line & 1;
        const char* const data = block.data.get();
        std::size_t begin = 0;
        std::size_t value_count = 0;
        // Adds the line from `begin` to `end`: its line feed, or (`fed` false)
        // the end of the input.
        const auto mark_line_end = [&](std::size_t end, bool fed) {
            const std::size_t first = begin;
            begin = end + 1;
            if (fed) end = first + length_before_feed(data + first, end - first);
            if (block.values.size() < value_count + k_preparsed_numbers) {
                block.values.resize(
                    std::max(block.values.size() * 2, value_count + k_preparsed_numbers));
            }
            const int code = plain_code({data + first, end - first});
            const std::int16_t count =
                code >= 0 ? k_not_parsed
                          : parse_reals_in_place(data + first, end - first, k_preparsed_numbers,
                                                 block.values.data() + value_count);
            // Only a code line's kind is told; a parameter line's is 0.
            std::uint8_t kind = 0;
            if (place == 0) {
                kind = code >= 0 ? plain_code_line_kind(code)
                                 : code_line_kind_of_numbers(count, count > 0 ? block.values[value_count] : 0.0);
                ++codes.of_kind[kind];
            }
            place ^= 1;
            block.lines.push_back({static_cast<std::uint32_t>(first),
                                   static_cast<std::uint32_t>(end - first),
                                   static_cast<std::uint32_t>(value_count), count, kind});
            if (count > 0) value_count += static_cast<std::size_t>(count);
        };
        try {
            for (std::size_t chunk = 0; chunk < block.size; chunk += k_line_feed_chunk) {
                // The bytes past the block's lines may be anything.
                std::uint64_t feeds = line_feeds_in(data + chunk, block.size - chunk);
                for (; feeds != 0; feeds &= feeds - 1) {
                    mark_line_end(chunk + static_cast<std::size_t>(std::countr_zero(feeds)), true);
                }
            }
            // The input's last line may have no line end.
            if (begin < block.size) mark_line_end(block.size, false);
            make_batch_lines(block);
        } catch (const std::bad_alloc&) {
            // No memory for the table: the input ends here, as failed.
            block.lines.clear();
            block.batch.clear();
            codes = BlockCodeLines{};
            block.last = block.failed = true;
        }
        block.codes = codes;
        block.ready.store(true, std::memory_order_release);
        {
            const std::lock_guard lock(mutex_);
        }
        main_wake_.notify_one();
    }
}

// Waits until `block` is parsed: a short spin (the block is usually ready
// or nearly), then asleep.
void ReadAhead::wait_ready(Block& block) {
    for (int i = 0; i < k_spins; ++i) {
        if (block.ready.load(std::memory_order_acquire)) return;
    }
    std::unique_lock lock(mutex_);
    main_wake_.wait(lock, [&] { return block.ready.load(std::memory_order_acquire); });
}

// Gives the blocks before `sequence` back to the reader.
void ReadAhead::release_before(std::uint64_t sequence) {
    if (sequence <= given_back_) return;
    for (std::uint64_t s = given_back_; s < sequence; ++s) {
        slot(s).ready.store(false, std::memory_order_relaxed);
    }
    given_back_ = sequence;
    {
        const std::lock_guard lock(mutex_);
        released_ = sequence;
    }
    reader_wake_.notify_one();
}

// The lines of a block go out with no bookkeeping but the two last handed
// out; blocks are waited for and given back only here, between blocks.
bool ReadAhead::next_line(HostText* line) {
    if (next_entry_ == end_entry_ && !next_block()) {
        *line = {"", 0};
        return false;
    }
    const LineEntry* const entry = next_entry_++;
    older_ = newer_;
    newer_ = {entry, block_};
    *line = {block_->data.get() + entry->begin, entry->size};
    return true;
}

// As next_line, a batch of lines at a time: the rest of the block, or `max`.
bool ReadAhead::next_batch(std::size_t max, HostBatch* batch) {
    if (next_entry_ == end_entry_ && !next_block()) {
        *batch = {nullptr, 0};
        return false;
    }
    const std::size_t index = static_cast<std::size_t>(next_entry_ - block_->lines.data());
    const std::size_t count = std::min(max, static_cast<std::size_t>(end_entry_ - next_entry_));
    next_entry_ += count;
    older_ = count >= 2 ? HandedLine{next_entry_ - 2, block_} : newer_;
    newer_ = {next_entry_ - 1, block_};
    *batch = {block_->batch.data() + index, count};
    return true;
}

// Moves on to the next block that has lines; false when the input has
// ended.
bool ReadAhead::next_block() {
    while (!ended_) {
        if (block_ != nullptr) {
            if (block_->last) {
                ended_ = true;
                failed_ = block_->failed;
                break;
            }
            count_block_left();
            ++current_;
        }
        // The line handed out last stays valid until the second following
        // call: the blocks before its block are done.
        if (newer_.entry != nullptr) release_before(newer_block_);
        block_ = &slot(current_);
        wait_ready(*block_);
        next_entry_ = block_->lines.data();
        end_entry_ = next_entry_ + block_->lines.size();
        bytes_ += block_->size;
        if (next_entry_ != end_entry_) {
            newer_block_ = current_;
            return true;
        }
    }
    return false;
}

// Adds the code lines of the block being left, every line of which was
// handed out, from what its worker counted. The lines handed out before it
// are the lines the reader counted before it.
void ReadAhead::count_block_left() {
    const Block& block = *block_;
    assert(block.first_line == lines_left_);
    const std::size_t n = block.lines.size();
    // A line of the block is a code line when its line number (from 1) is odd.
    const std::size_t place = static_cast<std::size_t>(lines_left_ & 1);
    const BlockCodeLines& codes = block.codes;
    bool not_record_codes = false;
    for (std::size_t kind = 0; kind < BlockCodeLines::k_kinds; ++kind) {
        const std::uint32_t lines = codes.of_kind[kind];
        codes_.add_many(lines, static_cast<std::uint8_t>(kind), lines);
        if ((kind & k_code_line_not_record_code) != 0 && lines > 0) not_record_codes = true;
    }
    if (not_record_codes && !codes_.first_noted()) {
        // Once a run: the first code line that is no record code.
        for (std::size_t i = place; i < n; i += 2) {
            const LineEntry& entry = block.lines[i];
            if ((entry.kind & k_code_line_not_record_code) == 0) continue;
            codes_.note_first(lines_left_ + i + 1, block.data.get() + entry.begin, entry.size);
            break;
        }
    }
    // The block's last two code lines.
    if (n > place) {
        const std::size_t last = (n - 1) % 2 == place ? n - 1 : n - 2;
        if (last >= 2) codes_.note_last(lines_left_ + last - 1, block.lines[last - 2].kind);
        codes_.note_last(lines_left_ + last + 1, block.lines[last].kind);
    }
    lines_left_ += n;
}

HostInputFacts ReadAhead::facts(std::uint64_t lines) const {
    CodeLineTally codes = codes_;
    if (block_ != nullptr) {
        // The lines of the current block handed out so far, one by one.
        // (The lines taken, when a batch handed out more.)
        const char* const data = block_->data.get();
        const LineEntry* const begin = block_->lines.data();
        const LineEntry* end = next_entry_;
        if (lines >= lines_left_ && lines - lines_left_ < static_cast<std::uint64_t>(end - begin)) {
            end = begin + (lines - lines_left_);
        }
        for (const LineEntry* entry = begin; entry != end; ++entry) {
            const std::uint64_t line = lines_left_ + static_cast<std::uint64_t>(entry - begin) + 1;
            if (line % 2 != 0 && !is_one_digit_move(data + entry->begin, entry->size)) {
                codes.add(entry->kind, line, data + entry->begin, entry->size);
            }
        }
    }
    return codes.facts(lines);
}

bool ReadAhead::answer(const char* text, std::size_t size, std::int16_t max, double* values,
                       std::int16_t* count) const {
    for (const HandedLine* const handed : {&newer_, &older_}) {
        if (handed->entry == nullptr || handed->entry->size != size ||
            handed->block->data.get() + handed->entry->begin != text) {
            continue;
        }
        // A line parsed up to the limit may hold more numbers than were parsed.
        const std::int16_t parsed = handed->entry->count;
        if (parsed == k_not_parsed || (parsed == k_preparsed_numbers && max > k_preparsed_numbers)) {
            return false;
        }
        const std::int16_t found = std::max<std::int16_t>(0, std::min(parsed, max));
        const double* const first = handed->block->values.data() + handed->entry->first_value;
        std::copy(first, first + found, values);
        for (std::int16_t i = found; i < max; ++i) values[i] = 0.0;
        *count = found;
        return true;
    }
    return false;
}

ReadAhead* read_ahead_start(std::FILE* stream, unsigned workers) {
    if (workers == 0) return nullptr;
    // Per worker a block being parsed and one parsed ahead, besides the one
    // being read and the calling thread's: the one it hands lines from, the
    // one before (given back only once the next begins) and the next.
    const std::size_t blocks = 2 * std::size_t{workers} + 4;
    ReadAhead* ahead = nullptr;
    try {
        ahead = new ReadAhead(stream, blocks);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    if (!ahead->start(workers)) {
        delete ahead;
        return nullptr;
    }
    host_use_preparsed(ahead);
    return ahead;
}

void read_ahead_stop(ReadAhead* ahead) {
    if (ahead == nullptr) return;
    host_forget_preparsed(ahead);
    delete ahead;
}

bool read_ahead_line(ReadAhead* ahead, HostText* line) { return ahead->next_line(line); }

bool read_ahead_batch(ReadAhead* ahead, std::size_t max, HostBatch* batch) {
    return ahead->next_batch(max, batch);
}

bool read_ahead_failed(const ReadAhead* ahead) { return ahead->failed(); }

std::uint64_t read_ahead_bytes(const ReadAhead* ahead) { return ahead->bytes(); }


HostInputFacts read_ahead_facts(const ReadAhead* ahead, std::uint64_t lines) { return ahead->facts(lines); }
