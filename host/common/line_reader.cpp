// The host's line reader: large block reads, line ends found 64 bytes at a time,
// lines handed out as views into the block buffer. Each buffer has
// k_read_padding bytes more than its capacity, so the number parser reads
// the lines where they lie. With more than one thread the reading, the
// line finding and the parsing go to the read-ahead pipeline.
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "common/code_lines.h"
#include "common/host_common.h"
#include "common/line_feeds.h"
#include "common/number_parser.h"
#include "common/piece_observer.h"
#include "common/platform.h"
#include "common/read_ahead.h"
#include "seam/host_batches.h"
#include "seam/host_services.h"
#include "seam/record_format.h"

namespace {

// Most lines of a batch read on the calling thread; a batch of the
// pipeline holds at most the rest of a block.
constexpr std::size_t k_batch_lines = 512;

}  // namespace

// The batches read on the calling thread: two, so that the one handed out
// before the last stays valid.
struct HostInputBatches {
    HostBatchLine lines[2][k_batch_lines];
    std::uint64_t first[2] = {};  // lines of the input before each one's first
    std::size_t count[2] = {};
    int newer = 0;  // the one handed out last
};

struct HostInput {
    std::FILE* stream = nullptr;
    char* buffer = nullptr;
    std::size_t capacity = 0;
    // The other buffer: the unread bytes move there while the line handed
    // out last still lies in `buffer`.
    char* spare = nullptr;
    std::size_t spare_capacity = 0;
    std::size_t begin = 0;        // first byte not yet handed out
    std::size_t end = 0;          // end of the bytes read so far
    std::size_t scanned = 0;      // end of the bytes looked at for line feeds
    std::uint64_t feeds = 0;      // the line feeds found and not yet handed out,
    std::size_t feeds_at = 0;     // as a mask of the bytes from here
    bool last_in_buffer = false;  // the line handed out last lies in `buffer`
    bool data_ended = false;      // the stream has nothing more
    bool eof = false;             // a read found no line
    bool read_error = false;
    HostInputProgress progress{};
    CodeLineTally codes;  // of the lines handed out (the pipeline keeps its own)
    ReadAhead* ahead = nullptr;  // set: the pipeline reads, `buffer` is unused
    // Lines handed out by read_batch; their code lines are counted into
    // `codes` as the run tells it has taken them (up to `counted`).
    std::uint64_t lines_handed = 0;
    std::uint64_t counted = 0;
    HostInputBatches* batches = nullptr;  // made at the first read_batch on this thread
};

namespace {

// A build may choose a smaller block (the fuzz build does, so that short
// inputs cross block ends and each run stays cheap).
#if defined(TQX_INPUT_BLOCK_SIZE)
constexpr std::size_t k_block_size = TQX_INPUT_BLOCK_SIZE;
#else
constexpr std::size_t k_block_size = std::size_t{1} << 20;
#endif

const HostInput* last_opened_input = nullptr;
unsigned host_threads = 1;
// The pipeline's parse workers at most: parsing a line costs a worker about
// what the record loop spends on a whole record, so four keep well ahead of
// it; more would only hold more blocks in memory.
constexpr unsigned k_most_workers = 4;

static_assert(k_read_padding >= k_line_feed_chunk, "line feeds looked for a chunk at a time");

// A buffer of `capacity` bytes and the padding after them, zeroed so that
// reads past a line never see unset bytes.
char* new_buffer(std::size_t capacity) { return new (std::nothrow) char[capacity + k_read_padding](); }

// Tells the number parser where the buffers are now.
void declare_buffers(const HostInput& in) {
    host_declare_padded(&in, 0, in.buffer, in.capacity + k_read_padding);
    host_declare_padded(&in, 1, in.spare, in.spare == nullptr ? 0 : in.spare_capacity + k_read_padding);
}

// Makes room for another block after the bytes not yet handed out. The line
// handed out last stays where it is (a record's code line must stay valid
// while its parameter line is read): while it lies in the buffer, the unread
// bytes go to the spare buffer and the two change places. Returns false when
// no more memory could be had.
bool make_room(HostInput& in) {
    const std::size_t pending = in.end - in.begin;
    if (in.last_in_buffer) {
        const std::size_t wanted = std::max(in.capacity, pending + k_block_size);
        if (in.spare_capacity < wanted) {
            char* const bigger = new_buffer(wanted);
            if (bigger == nullptr) return false;
            host_declare_padded(&in, 1, nullptr, 0);
            delete[] in.spare;
            in.spare = bigger;
            in.spare_capacity = wanted;
        }
        std::memcpy(in.spare, in.buffer + in.begin, pending);
        std::swap(in.buffer, in.spare);
        std::swap(in.capacity, in.spare_capacity);
        in.last_in_buffer = false;
        declare_buffers(in);
    } else {
        std::memmove(in.buffer, in.buffer + in.begin, pending);
    }
    in.begin = 0;
    in.end = pending;
    if (in.capacity - in.end >= k_block_size / 2) return true;
    const std::size_t grown = in.capacity * 2;
    char* const bigger = new_buffer(grown);
    if (bigger == nullptr) return false;
    std::memcpy(bigger, in.buffer, in.end);
    host_declare_padded(&in, 0, nullptr, 0);
    delete[] in.buffer;
    in.buffer = bigger;
    in.capacity = grown;
    declare_buffers(in);
    return true;
}

// Kept out of line (it runs once a block): the hand-out of a line then
// needs few registers.
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void read_block(HostInput& in) {
    if (!make_room(in)) {
        in.read_error = true;
        in.data_ended = true;
        return;
    }
    const std::size_t got = std::fread(in.buffer + in.end, 1, in.capacity - in.end, in.stream);
    in.end += got;
    in.progress.bytes_read += got;
    if (got == 0) {
        in.data_ended = true;
        if (std::ferror(in.stream) != 0) in.read_error = true;
    }
}

// Why the last input could not be opened; "" when it was.
std::string last_open_error;

// What was seen of the code lines of the input closed last.
HostInputFacts last_closed_facts;

// Told whenever the reader finds the end of an input; null: nobody.
void (*input_end_listener)() = nullptr;

// The reader found no further line in `in`.
void found_end(HostInput& in) {
    in.eof = true;
    if (input_end_listener != nullptr) input_end_listener();
}

// Finds the line feeds of the next chunk of the buffer not yet scanned: the
// buffers' padding makes all of it readable.
inline void scan_next_chunk(HostInput& in) {
    const std::size_t part = std::min(k_line_feed_chunk, in.end - in.scanned);
    in.feeds = line_feeds_in(in.buffer + in.scanned, part);
    in.feeds_at = in.scanned;
    in.scanned += part;
}

// Counts the line just handed out when it is a code line (an odd line)
// other than a one-digit move.
inline void count_code_line(HostInput& in, const HostText& line) {
    const std::uint64_t number = in.progress.lines_read;
    if ((number & 1) == 0 || is_one_digit_move(line.data, line.size)) return;
    const std::uint8_t kind = code_line_kind(line.data, line.size);
    in.codes.add(kind, number, line.data, line.size);
}

// The next line of the buffer, as freadln finds it, into `line`; with
// `may_read` false it stops (returning false) where a block would have to
// be read. False at the end of the input (found_end then told, when
// `may_read`).
bool take_line(HostInput& in, HostBatchLine& line, bool may_read) {
    for (;;) {
        if (in.feeds != 0) {
            const std::size_t feed = in.feeds_at + static_cast<std::size_t>(std::countr_zero(in.feeds));
            in.feeds &= in.feeds - 1;
            const char* const data = in.buffer + in.begin;
            const std::size_t size = length_before_feed(data, feed - in.begin);
            line = {data, nullptr, static_cast<std::uint32_t>(size), k_line_not_parsed,
                    static_cast<std::uint8_t>(size != feed - in.begin ? 1 : 0), 0};
            in.last_in_buffer = true;
            in.begin = feed + 1;
            return true;
        }
        if (in.scanned < in.end) {
            scan_next_chunk(in);
            continue;
        }
        if (in.data_ended) {
            if (in.begin < in.end) {
                line = {in.buffer + in.begin, nullptr, static_cast<std::uint32_t>(in.end - in.begin),
                        k_line_not_parsed, 0, 0};
                in.last_in_buffer = true;
                in.begin = in.end;
                return true;
            }
            if (may_read) found_end(in);
            return false;
        }
        if (!may_read) return false;
        const std::size_t scanned = in.end - in.begin;
        read_block(in);
        in.scanned = in.begin + scanned;
    }
}

// Counts the code lines among the lines up to `lines` that read_batch
// handed out: they lie in the last two batches.
void count_taken(HostInput& in, std::uint64_t lines) {
    if (in.batches == nullptr) return;
    const HostInputBatches& b = *in.batches;
    // Each batch's share of the lines not yet counted, the older batch
    // first; a line in neither is not counted.
    for (const int k : {1 - b.newer, b.newer}) {
        const std::uint64_t first = b.first[k];
        const std::uint64_t begin = std::max(in.counted, first);
        const std::uint64_t end = std::min<std::uint64_t>(lines, first + b.count[k]);
        // The code lines among them: those of odd numbers (from 1), at
        // even places from 0.
        for (std::uint64_t at = begin + (begin & 1); at < end; at += 2) {
            const HostBatchLine& line = b.lines[k][at - first];
            if (!is_one_digit_move(line.data, line.size)) {
                in.codes.add(code_line_kind(line.data, line.size), at + 1, line.data, line.size);
            }
        }
    }
    in.counted = std::max(in.counted, lines);
}

}  // namespace

std::string host_take_input_error() {
    std::string error;
    error.swap(last_open_error);
    return error;
}

extern "C" HostInput* fopen_input(const char* path) {
    last_open_error.clear();
    if (path == nullptr) return nullptr;
    if (is_directory(path)) {
        last_open_error = std::string("cannot open ") + path + ": " + std::strerror(EISDIR);
        return nullptr;
    }
    errno = 0;
    std::FILE* const stream = open_file(path, "rb");
    if (stream == nullptr) {
        last_open_error = std::string("cannot open ") + path;
        if (errno != 0) last_open_error.append(": ").append(std::strerror(errno));
        return nullptr;
    }
    // The reader reads in blocks of its own: no stream buffer to copy through.
    std::setvbuf(stream, nullptr, _IONBF, 0);
    HostInput* const in = host_read_stream(stream, file_size(path));
    if (in == nullptr) std::fclose(stream);
    return in;
}

HostInput* host_read_stream(std::FILE* stream, std::uint64_t total_bytes) {
    auto* const in = new (std::nothrow) HostInput;
    if (in == nullptr) return nullptr;
    in->stream = stream;
    if (host_threads > 1) in->ahead = read_ahead_start(stream, std::min(host_threads - 1, k_most_workers));
    if (in->ahead == nullptr) {
        in->buffer = new_buffer(k_block_size * 2);
        if (in->buffer == nullptr) {
            delete in;
            return nullptr;
        }
        in->capacity = k_block_size * 2;
        declare_buffers(*in);
    }
    in->progress.total_bytes = total_bytes;
    last_opened_input = in;
    return in;
}

extern "C" unsigned char freadln(HostInput* input, HostText* line) {
    HostInput& in = *input;
    if (in.ahead != nullptr) {
        if (read_ahead_line(in.ahead, line)) {
            ++in.progress.lines_read;
            in.progress.bytes_read = read_ahead_bytes(in.ahead);
            return 1;
        }
        found_end(in);
        in.read_error = read_ahead_failed(in.ahead);
        return 0;
    }
    for (;;) {
        if (in.feeds != 0) {
            const std::size_t feed = in.feeds_at + static_cast<std::size_t>(std::countr_zero(in.feeds));
            in.feeds &= in.feeds - 1;
            line->data = in.buffer + in.begin;
            line->size = length_before_feed(line->data, feed - in.begin);
            in.last_in_buffer = true;
            in.begin = feed + 1;
            ++in.progress.lines_read;
            count_code_line(in, *line);
            return 1;
        }
        if (in.scanned < in.end) {
            scan_next_chunk(in);
            continue;
        }
        if (in.data_ended) {
            if (in.begin < in.end) {
                // A last line without a line end is still a line.
                line->data = in.buffer + in.begin;
                line->size = in.end - in.begin;
                in.last_in_buffer = true;
                in.begin = in.end;
                ++in.progress.lines_read;
                count_code_line(in, *line);
                return 1;
            }
            found_end(in);
            line->data = in.buffer + in.end;
            line->size = 0;
            return 0;
        }
        // Every byte after the line handed out last was looked at: more.
        const std::size_t scanned = in.end - in.begin;
        read_block(in);
        in.scanned = in.begin + scanned;
    }
}

unsigned char host_read_batch(HostInput* input, std::size_t max, HostBatch* batch) {
    HostInput& in = *input;
    *batch = {nullptr, 0};
    max = std::max<std::size_t>(max, 1);
    if (in.ahead != nullptr) {
        if (read_ahead_batch(in.ahead, max, batch)) {
            in.lines_handed += batch->count;
            in.progress.bytes_read = read_ahead_bytes(in.ahead);
            return 1;
        }
        found_end(in);
        in.read_error = read_ahead_failed(in.ahead);
        return 0;
    }
    if (in.batches == nullptr) {
        in.batches = new (std::nothrow) HostInputBatches;
        if (in.batches == nullptr) {
            // No memory for a batch: the input ends here, as failed.
            in.read_error = true;
            found_end(in);
            return 0;
        }
    }
    HostInputBatches& b = *in.batches;
    const int slot = 1 - b.newer;
    HostBatchLine* const lines = b.lines[slot];
    const std::size_t most = std::min(max, k_batch_lines);
    std::size_t count = 0;
    // The first line may need a block read; the others come from the bytes
    // read already, so that every line of the batch stays where it is.
    while (count < most && take_line(in, lines[count], count == 0)) ++count;
    if (count == 0) return 0;
    b.first[slot] = in.lines_handed;
    b.count[slot] = count;
    b.newer = slot;
    in.lines_handed += count;
    *batch = {lines, count};
    return 1;
}

void host_lines_taken(HostInput* input, std::uint64_t lines) {
    HostInput& in = *input;
    if (in.ahead == nullptr) count_taken(in, lines);
    in.progress.lines_read = lines;
}

extern "C" unsigned char feof_hl(HostInput* input) { return input->eof ? 1 : 0; }

extern "C" unsigned char ferror_hl(HostInput* input) { return input->read_error ? 1 : 0; }

extern "C" void fclose_input(HostInput* input) {
    if (input == nullptr) return;
    if (input == last_opened_input) last_opened_input = nullptr;
    last_closed_facts = host_input_facts(input);
    host_forget_padded(input);
    read_ahead_stop(input->ahead);
    std::fclose(input->stream);
    delete[] input->buffer;
    delete[] input->spare;
    delete input->batches;
    delete input;
}

const HostInputProgress& host_input_progress(const HostInput* input) { return input->progress; }

HostInputFacts host_input_facts(const HostInput* input) {
    if (input->ahead != nullptr) return read_ahead_facts(input->ahead, input->progress.lines_read);
    return input->codes.facts(input->progress.lines_read);
}

HostInputFacts host_take_input_facts() {
    HostInputFacts facts;
    std::swap(facts, last_closed_facts);
    return facts;
}

bool host_input_failed(const HostInput* input) { return input->read_error; }

const HostInput* host_open_input() { return last_opened_input; }

void host_set_threads(unsigned threads) { host_threads = std::max(threads, 1u); }

unsigned host_thread_count() { return host_threads; }

bool host_input_ended(const HostInput* input) { return input->eof; }

void host_listen_for_input_end(void (*listener)()) { input_end_listener = listener; }
