// The table of a split: one row per piece, with what it holds and how it
// ends, as --plan prints it and --report writes it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// How a piece's trailer leaves the machine.
enum class PieceTrailer {
    retract,            // a rapid straight up to the clearance height
    at_clearance,       // the tool already stood at the clearance height
    drill_cycle_ended,  // an 80 record ends the drill cycle in force
    multi_axis,         // in multi-axis mode: the end record alone
    unknown,            // the piece did not end with the trailer (it was given up)
};

// Why a piece begins where it does.
enum class PieceStart {
    first,    // the first piece of a split
    size,     // the piece before reached the size
    line,     // a line given to cut at was reached (tqxsplit's --at)
    tool,     // a tool change (--by-tool): the piece begins with it
    restart,  // the first piece of a restart program (--from)
};

// Why a piece ends where it does.
enum class PieceEnd {
    split,         // the next piece begins after it
    end_of_input,  // the last piece of a completed run
    stopped,       // the run was stopped (Ctrl-C) or failed after this piece
};

// A drill point: where a drill cycle drills a hole.
struct DrillHole {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
};

struct PieceRow {
    std::int32_t number = 0;
    std::string path;
    bool existed = false;  // a file stood under the name before the run
    bool complete = false;  // closed and put in place (in a plan: would be)
    std::uint64_t bytes = 0;
    // The bytes of the piece up to the end of its last copied record: what
    // it held when the place to cut came, before its trailer.
    std::uint64_t bytes_to_last_copy = 0;
    // The input lines read while the piece was being written; 0 and 0 when none.
    std::uint64_t first_line = 0;
    std::uint64_t last_line = 0;
    std::uint64_t records_copied = 0;
    std::uint64_t records_written = 0;
    // Position 1 of each tool-change record in the piece, in order (the
    // header's rebuilt one first); at most k_most_tools are kept.
    std::vector<double> tools;
    std::uint64_t tool_changes = 0;
    double cut_z = 0.0;  // the tool's Z where the piece was cut off
    PieceTrailer trailer = PieceTrailer::unknown;
    PieceEnd end = PieceEnd::split;
    // Set by mark_pieces: past the size asked before its place to cut came
    // (the trailer after the cut, a few dozen bytes, is not counted: pieces
    // end a little above the size by design), larger than the hard limit,
    // and (the last piece only) holding no copied input record.
    bool over_size = false;
    bool over_max_size = false;
    bool no_input_record = false;
    PieceStart start = PieceStart::first;
    // The hole the piece drills again as it begins: it begins inside a drill
    // cycle, and its header restates the cycle (81) at the last hole of the
    // piece before, as the module wrote it. None when it does not.
    std::optional<DrillHole> re_drills;
    // The module ran the piece on past the size inside a drill cycle, which
    // --whole-drill-cycles allows no cut in (SectionPieceEnded::ran_on).
    bool ran_on_in_drill_cycle = false;
};

inline constexpr std::size_t k_most_tools = 32;

enum class RunStatus { completed, stopped, failed };

// What a run read of its input's records, beside its pieces: counted by
// the host's line reader (the code lines) and from the pieces (the records
// copied). `known` is false when the run read no input.
struct InputRecords {
    bool known = false;
    std::uint64_t lines = 0;    // lines of the input read
    std::uint64_t records = 0;  // whole records among them
    // Code lines that are not record codes (one number with a whole value):
    // how many, and the first one (its line, its first bytes, its size).
    std::uint64_t not_record_codes = 0;
    std::uint64_t first_line = 0;
    std::string first_text;
    std::uint64_t first_size = 0;
    bool ends_with_end_record = false;  // the last record read is a 1003
    // Motion records (codes 0 to 3) the pieces cover (a restart program:
    // from where it begins), and how many of them were dropped as repeats
    // of the position within the tolerance `tol`.
    std::uint64_t motion_records = 0;
    std::uint64_t dropped_moves = 0;
    double tol = 0.0;
};

// Whether the moves dropped as repeats are so large a share of the motion
// records that the tolerance is likely wrong.
bool unusual_drops(const InputRecords& records);

struct RunTable {
    std::string input;
    std::uint64_t input_bytes = 0;
    std::uint64_t input_lines = 0;
    bool plan = false;
    RunStatus status = RunStatus::completed;
    std::vector<PieceRow> pieces;
    double size_bytes = 0.0;      // the size the run split at; 0: not known
    std::uint64_t max_bytes = 0;  // --max-size; 0: none
    std::uint64_t from_line = 0;  // a restart program from this line (tqxsplit's --from); 0: none
    bool whole_drill_cycles = false;  // split with --whole-drill-cycles
    // The first record the restart program copies is a tool change.
    bool restart_at_tool_change = false;
    // Files under piece names above the pieces of this run, left by an
    // earlier split, in number order (as they stood after the run).
    std::vector<std::string> leftovers;
    // Complete pieces a plain split counted without keeping their rows (see
    // SplitRecorder), and how many of them a run warns about as over the
    // size asked (warned_over_size). The dropped rows stood between the
    // first row and the last complete one.
    std::size_t rows_dropped = 0;
    std::size_t over_size_dropped = 0;
    // Input records copied into the pieces, every piece's counted.
    std::uint64_t records_copied = 0;
    // Before where a restart program begins (--from): records, motion
    // records and end records, which no piece covers.
    std::uint64_t records_before = 0;
    std::uint64_t motion_before = 0;
    std::uint64_t ends_before = 0;
    InputRecords input_records;
};

// How many pieces of `run` were put in place (in a plan: would be).
std::size_t complete_pieces(const RunTable& run);

// The row of the last piece put in place; null when none was.
const PieceRow* last_complete_piece(const RunTable& run);

// Sets the size marks of the rows of `run` from their bytes and the run's
// sizes.
void mark_pieces(RunTable& run);

// Whether a run warns that the piece of `row` is over the size asked,
// `size_bytes`: its bytes up to its last copied record are more than 10%
// over it. Pieces end a little over the size by design (the records up to
// the next place to cut); more than a tenth over, a stretch of the toolpath
// had no place to cut.
bool warned_over_size(const PieceRow& row, double size_bytes);

// The first piece over the hard limit; null when none is.
const PieceRow* first_over_max_size(const RunTable& run);

const char* trailer_name(PieceTrailer trailer);
const char* end_name(PieceEnd end);
const char* start_name(PieceStart start);
const char* status_name(RunStatus status);
// How the piece ends, in one phrase: the trailer, or for the last piece
// "end of input" or "stopped" with the trailer in brackets.
std::string ending_text(const PieceRow& row);
// A number as the shortest text that reads back to it.
std::string number_text(double value);
// The tools of the row as "1,2,3"; a list that would be longer than
// k_most_tools_text characters ends in ",..." within them (only a first
// tool of a longer text passes them).
inline constexpr std::size_t k_most_tools_text = 15;
std::string tools_text(const PieceRow& row);

// The hole of a re-drill as the plan shows it: "X24 Y72".
std::string hole_text(const DrillHole& hole);
// Whether a piece of `run` drills a hole again as it begins.
bool any_re_drills(const RunTable& run);

// The printed table: a heading line, then one line per row. `re_drills`:
// with the column of the holes drilled again (a run with a piece that does).
std::string table_heading(bool re_drills = false);
// In a plan, an existing file is marked "(exists)"; after a split "(replaced)".
std::string table_row(const PieceRow& row, bool plan, bool re_drills = false);
