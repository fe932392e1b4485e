// The file of a piece: created beside its name, written, and put in place
// under its name once complete, or removed.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/host_paths.h"
#include "common/piece_sink.h"
#include "common/platform.h"

void PieceError::record(const char* what, const std::string& path) {
    const int error = errno;
    over_limit = 0;
    text.assign(what).append(" ").append(path);
    if (error != 0) text.append(": ").append(std::strerror(error));
}

bool create_piece(PieceFile& file, TemporaryPieces& temporaries, PieceError& error) {
    errno = 0;
    file.stream = temporaries.create_file(file.final_path, file.replaces, file.temp_path);
    if (file.stream == nullptr) {
        error.record("cannot create a file beside", file.final_path);
        return false;
    }
    // Whole buffers are written: the stream keeps none of its own.
    std::setvbuf(file.stream, nullptr, _IONBF, 0);
    return true;
}

void write_piece(PieceFile& file, const char* data, std::size_t size, PieceError& error) {
    if (std::fwrite(data, 1, size, file.stream) != size) {
        if (!file.failed.load(std::memory_order_relaxed)) error.record("cannot write", file.final_path);
        file.failed.store(true, std::memory_order_relaxed);
    }
    file.written += size;
}

namespace {

// With `sync`, flushes the folder of a piece just put in place to the disk;
// false with the reason recorded when it cannot.
bool flush_folder_of(const PieceFile& file, PieceError& error) {
    if (!file.sync ||
        flush_folder_to_disk(file.final_path.substr(0, directory_length(file.final_path.data(), file.final_path.size())))) {
        return true;
    }
    // The piece is whole under its name, but may not survive a power loss.
    error.record("cannot flush to the disk the folder of", file.final_path);
    return false;
}

}  // namespace

bool finish_piece(PieceFile& file, TemporaryPieces& temporaries, std::uint64_t size_limit,
                  PieceError& error) {
    bool good = !file.failed.load(std::memory_order_relaxed);
    if (std::fflush(file.stream) != 0) good = false;
    if (good && file.sync && !flush_file_to_disk(file.stream)) good = false;
    const bool too_large = size_limit != 0 && file.written > size_limit;
    // An unnamed file is named while it is open, complete (and with `sync`
    // on the disk). A file that took the name since the open is replaced
    // as a named temporary file would replace it: the piece takes a
    // temporary name and is renamed below.
    bool linked = false;
    if (good && !too_large && file.temp_path.empty()) {
        errno = 0;
        linked = name_unnamed_file(file.stream, file.final_path);
        if (!linked && (errno != EEXIST || !temporaries.name_temporary(file.stream, file.final_path, file.temp_path))) {
            error.record("cannot put in place", file.final_path);
            std::fclose(file.stream);
            file.stream = nullptr;
            return false;
        }
    }
    if (std::fclose(file.stream) != 0) good = false;
    file.stream = nullptr;
    if (!good && !file.failed.load(std::memory_order_relaxed)) error.record("cannot write", file.final_path);
    if (linked) {
        if (good) return flush_folder_of(file, error);
        // Its name was free at the link: what stands there is this piece.
        remove_file(file.final_path);
        return false;
    }
    if (good && too_large) {
        // Too large for the machine: it never takes its name.
        error.text = "cannot put in place " + file.final_path + ": it is " + std::to_string(file.written) +
                     " bytes, over the size limit of " + std::to_string(size_limit) + " bytes";
        error.over_limit = file.written;
        good = false;
    }
    if (good) {
        errno = 0;
        good = replace_file(file.temp_path, file.final_path, file.sync);
        if (!good) {
            error.record("cannot put in place", file.final_path);
            remove_file(file.temp_path);
        } else {
            good = flush_folder_of(file, error);
        }
    } else if (!file.temp_path.empty()) {
        remove_file(file.temp_path);
    }
    return good;
}

void drop_piece(PieceFile& file) {
    if (file.stream == nullptr) return;
    std::fclose(file.stream);
    file.stream = nullptr;
    if (!file.temp_path.empty()) remove_file(file.temp_path);
}
