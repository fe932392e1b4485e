// The queued sink where the host has no threads: there is none, and the
// pieces are written on the calling thread.
#include "common/piece_sink.h"

PieceSinkPtr make_queued_sink(const PieceSettings& /*settings*/, TemporaryPieces& /*temporaries*/) {
    return nullptr;
}
