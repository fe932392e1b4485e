// Lets a host watch the pieces that the file services write, and run a split
// without writing anything: the plan, report and preview tools are built on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "seam/host_services.h"

// What became of a closed piece.
enum class PieceResult {
    in_place,     // put in place under its name
    failed,       // not put in place
    not_created,  // its file could not be created (a writer thread creates it
                  // after the open): it was never a piece of the run
};

// The lines of an open piece that its observer is no longer told of, counted
// by the file services as they are written.
struct HostPieceCounts {
    std::uint64_t bytes = 0;    // with the line ends
    std::uint64_t records = 0;  // code line and parameter line each
};

// Told about every piece the file services open, write and close while it
// is the run's (PieceSettings::observer). Calls come in order: opened,
// lines, then closed or discarded.
// Whether a closed piece was put in place may be known only later, when a
// writer thread has finished it: piece_result tells it, for the closed
// pieces in the order they were closed, at once or while later pieces are
// written, and always before the run's last close returns, before the
// piece error is taken and before the observer is removed.
class HostPieceObserver {
public:
    // A piece was opened at `path`; `existed`: a file already stood there.
    virtual void piece_opened(const std::string& path, bool existed) = 0;
    // A line (without its line end) was written to the open piece. The bytes
    // are valid during the call only. Returns whether the observer is to be
    // told of the piece's next line; it may answer no only at the end of a
    // record (its parameter line). The piece's later lines are then counted
    // into piece_counts() instead, which it reads once the piece is closed
    // or discarded.
    virtual bool piece_line(const char* line, std::size_t size) = 0;
    // Where the lines of the open piece not told of are counted: the same
    // place for the whole piece, all zero when it opens.
    virtual HostPieceCounts* piece_counts() = 0;
    // The piece was closed; its result follows by piece_result.
    virtual void piece_closed() = 0;
    // What became of the earliest closed piece not told of yet.
    virtual void piece_result(PieceResult result) = 0;
    // The piece was given up; nothing of it was put in place. (A piece a
    // writer thread serves is told as closed instead, its result following:
    // it may be one the writer could not create.)
    virtual void piece_discarded() = 0;
    // True when the observer keeps what it saw of each piece's records (a
    // preview): its pieces are then created as they open, so that a piece
    // that cannot be created is never seen.
    virtual bool follows_records() const { return false; }

protected:
    ~HostPieceObserver() = default;
};
