// The host's file services for pieces: a piece is written to a temporary
// file beside its final name and renamed into place only once it is
// complete, so no half-written file ever stands under a piece name.
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <sys/stat.h>

#if defined(_WIN32)
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

#include "host/common/host_common.h"
#include "host/common/piece_observer.h"
#include "shell/host_services.h"

struct HostFile {
    std::FILE* stream = nullptr;
    std::string final_path;
    std::string temp_path;
    char* buffer = nullptr;
    std::size_t used = 0;
    bool failed = false;
    // Set while a tool watches the pieces; `dry_run`: nothing is written.
    HostPieceObserver* observer = nullptr;
    bool dry_run = false;
};

namespace {

constexpr std::size_t k_buffer_size = std::size_t{1} << 20;

HostPieceObserver* piece_observer = nullptr;
bool pieces_dry_run = false;
std::string last_piece_error;

// Keeps why `path` failed, with the system's reason from errno.
void record_error(const char* what, const std::string& path) {
    const int error = errno;
    last_piece_error.assign(what).append(" ").append(path);
    if (error != 0) last_piece_error.append(": ").append(std::strerror(error));
}

bool is_separator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\' || c == ':';
#else
    return c == '/';
#endif
}

std::size_t directory_length(const char* path, std::size_t size) {
    std::size_t length = size;
    while (length > 0 && !is_separator(path[length - 1])) --length;
    return length;
}

int process_id() {
#if defined(_WIN32)
    return _getpid();
#else
    return static_cast<int>(getpid());
#endif
}

// Creates a new temporary file beside `final_path`, named after it, that no
// other file has.
std::FILE* create_temporary(const std::string& final_path, std::string& temp_path) {
    static std::atomic<unsigned> serial{0};
    const std::size_t directory = directory_length(final_path.data(), final_path.size());
    for (int attempt = 0; attempt < 100; ++attempt) {
        temp_path.assign(final_path, 0, directory);
        temp_path.append(".").append(final_path, directory, std::string::npos);
        temp_path.append(".tqxtmp-")
            .append(std::to_string(process_id()))
            .append("-")
            .append(std::to_string(serial.fetch_add(1)));
        // Created only if no file has the name, so no other file is ever reused.
#if defined(_WIN32)
        const int fd = _open(temp_path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                             _S_IREAD | _S_IWRITE);
        std::FILE* const stream = fd >= 0 ? _fdopen(fd, "wb") : nullptr;
        if (fd >= 0 && stream == nullptr) _close(fd);
#else
        const int fd = open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        std::FILE* const stream = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (fd >= 0 && stream == nullptr) close(fd);
#endif
        if (stream != nullptr) return stream;
        if (fd >= 0) {
            std::remove(temp_path.c_str());
            return nullptr;
        }
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}

bool put_in_place(const std::string& from, const std::string& to) {
#if defined(_WIN32)
    return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
    return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

void write_failed(HostFile& file) {
    if (!file.failed) record_error("cannot write", file.final_path);
    file.failed = true;
}

bool flush_buffer(HostFile& file) {
    if (file.used > 0 && !file.failed) {
        if (std::fwrite(file.buffer, 1, file.used, file.stream) != file.used) write_failed(file);
    }
    file.used = 0;
    return !file.failed;
}

void append(HostFile& file, const char* data, std::size_t size) {
    if (size > k_buffer_size - file.used) {
        if (!flush_buffer(file)) return;
        if (size > k_buffer_size) {
            if (std::fwrite(data, 1, size, file.stream) != size) write_failed(file);
            return;
        }
    }
    std::memcpy(file.buffer + file.used, data, size);
    file.used += size;
}

// The buffer of the piece closed last, kept for the next piece: a run of
// many small pieces neither allocates nor touches fresh memory for each.
std::atomic<char*> spare_buffer{nullptr};

char* take_buffer() {
    char* const spare = spare_buffer.exchange(nullptr);
    return spare != nullptr ? spare : new (std::nothrow) char[k_buffer_size];
}

void release(HostFile* file) {
    if (file->buffer != nullptr) delete[] spare_buffer.exchange(file->buffer);
    delete file;
}

bool stands_at(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

// A piece of a dry run: observed, never created.
HostFile* open_dry(const char* directory, const char* path, unsigned char* ok) {
    auto* const file = new (std::nothrow) HostFile;
    if (file == nullptr) return nullptr;
    file->final_path.assign(directory).append(path);
    file->observer = piece_observer;
    file->dry_run = true;
    piece_observer->piece_opened(file->final_path, stands_at(file->final_path));
    *ok = 1;
    return file;
}

}  // namespace

std::string host_take_piece_error() {
    std::string error;
    error.swap(last_piece_error);
    return error;
}

void host_observe_pieces(HostPieceObserver* observer, bool dry_run) {
    piece_observer = observer;
    pieces_dry_run = observer != nullptr && dry_run;
}

extern "C" unsigned char file_exists(const char* path, int /*mode*/) {
    if (pieces_dry_run) return 0;
    struct stat info {};
    return stat(path, &info) == 0 ? 1 : 0;
}

extern "C" HostFile* fopen_hl(const char* directory, const char* path, const char* /*mode*/,
                              unsigned char* ok) {
    *ok = 0;
    if (pieces_dry_run) return open_dry(directory, path, ok);
    auto* const file = new (std::nothrow) HostFile;
    if (file == nullptr) return nullptr;
    file->buffer = take_buffer();
    if (file->buffer == nullptr) {
        release(file);
        return nullptr;
    }
    file->final_path.assign(directory).append(path);
    const bool existed = piece_observer != nullptr && stands_at(file->final_path);
    errno = 0;
    file->stream = create_temporary(file->final_path, file->temp_path);
    if (file->stream == nullptr) {
        record_error("cannot create a file beside", file->final_path);
        release(file);
        return nullptr;
    }
    // Our own buffer gathers the lines; the stream writes whole blocks.
    std::setvbuf(file->stream, nullptr, _IONBF, 0);
    if (piece_observer != nullptr) {
        file->observer = piece_observer;
        piece_observer->piece_opened(file->final_path, existed);
    }
    *ok = 1;
    return file;
}

extern "C" unsigned char fputln_hl(HostFile* file, const char* line, std::size_t size) {
    if (file->observer != nullptr) {
        file->observer->piece_line(line, size);
        if (file->dry_run) return 1;
    }
    if (file->failed) return 0;
    const std::size_t room = k_buffer_size - file->used;
    if (size < room && room - size >= 2) {
        // The common case, the line and its end fit: one copy, no checks.
        char* const at = file->buffer + file->used;
        std::memcpy(at, line, size);
        at[size] = '\r';
        at[size + 1] = '\n';
        file->used += size + 2;
        return 1;
    }
    append(*file, line, size);
    append(*file, "\r\n", 2);
    return file->failed ? 0 : 1;
}

extern "C" void fclose_hl(HostFile* file, unsigned char* ok) {
    *ok = 0;
    if (file == nullptr) return;
    HostPieceObserver* const observer = file->observer;
    if (file->dry_run) {
        release(file);
        *ok = 1;
        observer->piece_closed(true);
        return;
    }
    bool good = flush_buffer(*file);
    if (std::fflush(file->stream) != 0) good = false;
    if (std::fclose(file->stream) != 0) good = false;
    if (!good && !file->failed) record_error("cannot write", file->final_path);
    if (good) {
        errno = 0;
        good = put_in_place(file->temp_path, file->final_path);
        if (!good) record_error("cannot put in place", file->final_path);
    }
    if (!good) std::remove(file->temp_path.c_str());
    release(file);
    *ok = good ? 1 : 0;
    if (observer != nullptr) observer->piece_closed(good);
}

extern "C" void fdiscard_hl(HostFile* file) {
    if (file == nullptr) return;
    HostPieceObserver* const observer = file->observer;
    if (!file->dry_run) {
        std::fclose(file->stream);
        std::remove(file->temp_path.c_str());
    }
    release(file);
    if (observer != nullptr) observer->piece_discarded();
}

extern "C" void reduce_filename(const char* path, HostText* directory, HostText* name,
                                HostText* extension) {
    const std::size_t size = std::strlen(path);
    const std::size_t dir = directory_length(path, size);
    std::size_t dot = size;
    while (dot > dir && path[dot - 1] != '.') --dot;
    const std::size_t name_end = dot > dir ? dot - 1 : size;
    *directory = {path, dir};
    *name = {path + dir, name_end - dir};
    *extension = {path + name_end, size - name_end};
}

std::string host_working_directory() {
    std::string directory(4096, '\0');
#if defined(_WIN32)
    const bool got = _getcwd(directory.data(), static_cast<int>(directory.size())) != nullptr;
    const char separator = '\\';
#else
    const bool got = getcwd(directory.data(), directory.size()) != nullptr;
    const char separator = '/';
#endif
    if (!got) return std::string(1, separator);
    directory.resize(std::strlen(directory.c_str()));
    if (directory.empty() || directory.back() != separator) directory.push_back(separator);
    return directory;
}
