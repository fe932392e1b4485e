// A preloaded library for the end-to-end tests: it makes reading one file
// fail from a chosen offset on, as a bad disk would, logs the calls that put
// files on the disk, so that tests can see their order, and holds a chosen
// call until the test lets it go on, so that a test can act at a known point
// of a run (a signal, a look at the folder) whatever the machine's speed.
//
// Environment:
//   TQX_SHIM_FAIL_PATH  the file whose reads fail
//   TQX_SHIM_FAIL_AT    the offset: bytes before it are read, every read at or
//                       past it fails with EIO (a read across it returns the
//                       bytes before it and fails at once after)
//   TQX_SHIM_FAIL_CREATE  creating a new file (open with O_CREAT) whose path
//                       holds this text fails with ENOSPC, as on a disk out
//                       of room for files
//   TQX_SHIM_FAIL_UNNAMED  creating a file without a name (open with
//                       O_TMPFILE) fails with ENOSPC from the Nth on (1: all)
//   TQX_SHIM_NO_UNNAMED  any text: creating a file without a name fails with
//                       EOPNOTSUPP, as on a file system without such files
//   TQX_SHIM_NO_LINK    any text: linkat fails with ENOENT, as without /proc
//   TQX_SHIM_APPEAR     right before a file is linked under a name that holds
//                       this text, a file of that name appears (one another
//                       program made in the meantime), holding "appeared"
//   TQX_SHIM_HOLD_PATH  a file whose first read at or past the offset
//   TQX_SHIM_HOLD_AT    TQX_SHIM_HOLD_AT is held before it is made
//   TQX_SHIM_HOLD_NAMING  a file name: the first rename or link that gives a
//                       file this name (the last part of its new path) is
//                       held before it is made
//   TQX_SHIM_RELEASE    a path: a held call goes on once a file of this name
//                       exists (a signal meanwhile does not end the hold)
//   TQX_SHIM_LOG        a file to which one line is appended per event:
//                       "fail OFFSET" when a read is made to fail,
//                       "fail-create PATH" when a create is made to fail,
//                       "fsync PATH" (fsync and fdatasync; PATH of the file or
//                       folder), "rename FROM TO" and "link FROM TO" (linkat;
//                       FROM is the file's path as /proc/self/fd shows it,
//                       "/FOLDER/#INODE (deleted)" for a file without a name),
//                       "held read OFFSET", "held rename FROM TO" and
//                       "held link FROM TO" when a call starts to wait
// Reads through read, pread and fread (and their checked forms) are covered,
// from any thread.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

namespace {

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

using read_function = ssize_t (*)(int, void*, size_t);
using pread_function = ssize_t (*)(int, void*, size_t, off_t);
using fread_function = size_t (*)(void*, size_t, size_t, FILE*);
using fsync_function = int (*)(int);
using rename_function = int (*)(const char*, const char*);
using open_function = int (*)(const char*, int, ...);
using linkat_function = int (*)(int, const char*, int, const char*, int);

// A file chosen by the environment, by device and inode, and an offset in it.
struct Target {
    bool active = false;
    dev_t device = 0;
    ino_t inode = 0;
    std::int64_t at = 0;
};

// The target named by the variables `path_name` and `at_name`.
Target chosen_target(const char* path_name, const char* at_name) {
    Target t;
    const char* const path = std::getenv(path_name);
    const char* const at = std::getenv(at_name);
    struct stat info {};
    if (path == nullptr || at == nullptr || stat(path, &info) != 0) return t;
    t.active = true;
    t.device = info.st_dev;
    t.inode = info.st_ino;
    t.at = std::strtoll(at, nullptr, 10);
    return t;
}

// The file whose reads fail; set once, on first use.
const Target& target() {
    static const Target chosen = chosen_target("TQX_SHIM_FAIL_PATH", "TQX_SHIM_FAIL_AT");
    return chosen;
}

// The file one of whose reads is held.
const Target& hold_target() {
    static const Target chosen = chosen_target("TQX_SHIM_HOLD_PATH", "TQX_SHIM_HOLD_AT");
    return chosen;
}

// Once a read failed, every later read of the file fails too.
std::atomic<bool> failed{false};

void log_line(const char* format, ...) {
    const char* const path = std::getenv("TQX_SHIM_LOG");
    if (path == nullptr) return;
    char line[PATH_MAX * 2 + 64];
    va_list arguments;
    va_start(arguments, format);
    const int length = std::vsnprintf(line, sizeof line - 1, format, arguments);
    va_end(arguments);
    if (length <= 0) return;
    const std::size_t size = std::strlen(line);
    line[size] = '\n';
    const int saved = errno;
    const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        if (write(fd, line, size + 1) < 0) {
        }
        close(fd);
    }
    errno = saved;
}

bool is_file(const Target& t, int fd) {
    if (!t.active || fd < 0) return false;
    struct stat info {};
    const int saved = errno;
    const bool same = fstat(fd, &info) == 0 && info.st_dev == t.device && info.st_ino == t.inode;
    errno = saved;
    return same;
}

bool is_target(int fd) { return is_file(target(), fd); }

// Logs `what` and waits until the release file exists. Called once per kind
// of hold: the first call that matches is the one held.
void hold(const char* what) {
    log_line("held %s", what);
    const char* const release = std::getenv("TQX_SHIM_RELEASE");
    if (release == nullptr || *release == '\0') return;
    const int saved = errno;
    struct stat info {};
    while (stat(release, &info) != 0) {
        // A signal cuts the nap short; the loop sleeps again.
        const timespec nap{0, 1'000'000};
        nanosleep(&nap, nullptr);
    }
    errno = saved;
}

// The first read of the held file at or past the offset waits.
std::atomic<bool> read_held{false};

// `offset`: where the read starts; -1 for the descriptor's own offset.
void hold_read(int fd, std::int64_t offset) {
    const Target& t = hold_target();
    if (!t.active || read_held.load() || !is_file(t, fd)) return;
    if (offset < 0) {
        const int saved = errno;
        offset = lseek(fd, 0, SEEK_CUR);
        errno = saved;
    }
    if (offset < t.at || read_held.exchange(true)) return;
    char what[64];
    std::snprintf(what, sizeof what, "read %lld", static_cast<long long>(offset));
    hold(what);
}

// The first rename or link that gives a file the chosen name waits.
std::atomic<bool> naming_held{false};

void hold_naming(const char* call, const char* from, const char* to) {
    const char* const name = std::getenv("TQX_SHIM_HOLD_NAMING");
    if (name == nullptr || *name == '\0' || naming_held.load()) return;
    const char* const slash = std::strrchr(to, '/');
    if (std::strcmp(slash != nullptr ? slash + 1 : to, name) != 0 || naming_held.exchange(true)) return;
    char what[PATH_MAX * 2 + 16];
    std::snprintf(what, sizeof what, "%s %s %s", call, from, to);
    hold(what);
}

// How many of `size` bytes at `offset` may be read: -1 when the read fails.
ssize_t allowed(std::int64_t offset, size_t size) {
    const std::int64_t at = target().at;
    if (failed.load() || offset >= at) {
        if (!failed.exchange(true)) log_line("fail %lld", static_cast<long long>(offset));
        return -1;
    }
    const std::int64_t left = at - offset;
    return static_cast<ssize_t>(static_cast<std::int64_t>(size) < left ? static_cast<std::int64_t>(size) : left);
}

ssize_t shim_read(int fd, void* buffer, size_t size) {
    static const read_function real = next<read_function>("read");
    hold_read(fd, -1);
    if (!is_target(fd)) return real(fd, buffer, size);
    const ssize_t room = allowed(lseek(fd, 0, SEEK_CUR), size);
    if (room < 0) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, static_cast<size_t>(room));
}

ssize_t shim_pread(int fd, void* buffer, size_t size, off_t offset) {
    static const pread_function real = next<pread_function>("pread");
    hold_read(fd, offset);
    if (!is_target(fd)) return real(fd, buffer, size, offset);
    const ssize_t room = allowed(offset, size);
    if (room < 0) {
        errno = EIO;
        return -1;
    }
    return real(fd, buffer, static_cast<size_t>(room), offset);
}

// Sets the error indicator of `stream` the only portable way: a real read
// of it that fails. Its descriptor briefly stands for a folder.
void fail_stream(FILE* stream, fread_function real) {
    const int fd = fileno(stream);
    const int saved = dup(fd);
    const int folder = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (saved >= 0 && folder >= 0 && dup2(folder, fd) >= 0) {
        char byte = 0;
        real(&byte, 1, 1, stream);
        dup2(saved, fd);
    }
    if (saved >= 0) close(saved);
    if (folder >= 0) close(folder);
    errno = EIO;
}

size_t shim_fread(void* buffer, size_t size, size_t count, FILE* stream) {
    static const fread_function real = next<fread_function>("fread");
    if (size != 0 && count != 0) hold_read(fileno(stream), -1);
    if (size == 0 || count == 0 || !is_target(fileno(stream))) return real(buffer, size, count, stream);
    const ssize_t room = allowed(lseek(fileno(stream), 0, SEEK_CUR), size * count);
    if (room < 0) {
        fail_stream(stream, real);
        return 0;
    }
    const size_t whole = static_cast<size_t>(room) / size;
    if (whole == count) return real(buffer, size, count, stream);
    // The read crosses the bad offset: the bytes before it, then the error.
    const size_t got = whole > 0 ? real(buffer, size, whole, stream) : 0;
    allowed(target().at, 1);
    fail_stream(stream, real);
    return got;
}

// Sets `path` to what `link` (a symbolic link, as in /proc/self/fd) points
// to; "?" when it cannot be read.
void resolve(const char* link, char (&path)[PATH_MAX]) {
    const int saved = errno;
    const ssize_t length = readlink(link, path, sizeof path - 1);
    path[length > 0 ? length : 0] = '\0';
    if (length <= 0) std::strcpy(path, "?");
    errno = saved;
}

// Sets `path` to the path `fd` stands for.
void resolve(int fd, char (&path)[PATH_MAX]) {
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    resolve(link, path);
}

void log_sync(int fd) {
    char path[PATH_MAX];
    resolve(fd, path);
    log_line("fsync %s", path);
}

bool is_unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

// Files without a name created so far.
std::atomic<long> unnamed_created{0};

// True when creating `path` with `flags` must fail.
bool create_fails(const char* path, int flags) {
    if (is_unnamed(flags)) {
        if (std::getenv("TQX_SHIM_NO_UNNAMED") != nullptr) {
            errno = EOPNOTSUPP;
            return true;
        }
        const char* const from = std::getenv("TQX_SHIM_FAIL_UNNAMED");
        const long count = unnamed_created.fetch_add(1) + 1;
        return from != nullptr && *from != '\0' && count >= std::strtol(from, nullptr, 10);
    }
    const char* const text = std::getenv("TQX_SHIM_FAIL_CREATE");
    return (flags & O_CREAT) != 0 && text != nullptr && *text != '\0' && std::strstr(path, text) != nullptr;
}

int shim_open(bool large, const char* path, int flags, mode_t mode) {
    errno = ENOSPC;
    if (create_fails(path, flags)) {
        const int error = errno;
        log_line("fail-create %s", path);
        errno = error;
        return -1;
    }
    static const open_function real_open = next<open_function>("open");
    static const open_function real_open64 = next<open_function>("open64");
    return (large ? real_open64 : real_open)(path, flags, mode);
}

// The mode an open passes after its flags: only a file it may create has one.
mode_t mode_argument(int flags, va_list arguments) {
    if ((flags & O_CREAT) == 0 && !is_unnamed(flags)) return 0;
    return static_cast<mode_t>(va_arg(arguments, int));
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return shim_open(false, path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = mode_argument(flags, arguments);
    va_end(arguments);
    return shim_open(true, path, flags, mode);
}

ssize_t read(int fd, void* buffer, size_t size) { return shim_read(fd, buffer, size); }

ssize_t __read_chk(int fd, void* buffer, size_t size, size_t /*buffer_size*/) {
    return shim_read(fd, buffer, size);
}

ssize_t pread(int fd, void* buffer, size_t size, off_t offset) {
    return shim_pread(fd, buffer, size, offset);
}

ssize_t pread64(int fd, void* buffer, size_t size, off_t offset) {
    return shim_pread(fd, buffer, size, offset);
}

size_t fread(void* buffer, size_t size, size_t count, FILE* stream) {
    return shim_fread(buffer, size, count, stream);
}

size_t fread_unlocked(void* buffer, size_t size, size_t count, FILE* stream) {
    return shim_fread(buffer, size, count, stream);
}

size_t __fread_chk(void* buffer, size_t /*buffer_size*/, size_t size, size_t count, FILE* stream) {
    return shim_fread(buffer, size, count, stream);
}

int fsync(int fd) {
    static const fsync_function real = next<fsync_function>("fsync");
    const int result = real(fd);
    log_sync(fd);
    return result;
}

int fdatasync(int fd) {
    static const fsync_function real = next<fsync_function>("fdatasync");
    const int result = real(fd);
    log_sync(fd);
    return result;
}

int linkat(int from_folder, const char* from, int to_folder, const char* to, int flags) {
    static const linkat_function real = next<linkat_function>("linkat");
    // The file's path is read before the link: an unnamed file's changes with it.
    char path[PATH_MAX];
    if ((flags & AT_EMPTY_PATH) != 0 && *from == '\0') {
        resolve(from_folder, path);
    } else if ((flags & AT_SYMLINK_FOLLOW) != 0 && std::strncmp(from, "/proc/self/fd/", 14) == 0) {
        resolve(from, path);
    } else {
        std::snprintf(path, sizeof path, "%s", from);
    }
    if (std::getenv("TQX_SHIM_NO_LINK") != nullptr) {
        errno = ENOENT;
        return -1;
    }
    const char* const appear = std::getenv("TQX_SHIM_APPEAR");
    if (appear != nullptr && *appear != '\0' && std::strstr(to, appear) != nullptr) {
        const int saved = errno;
        const int fd = openat(to_folder, to, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd >= 0) {
            if (write(fd, "appeared", 8) < 0) {
            }
            close(fd);
            log_line("appeared %s", to);
        }
        errno = saved;
    }
    hold_naming("link", path, to);
    const int result = real(from_folder, from, to_folder, to, flags);
    if (result == 0) log_line("link %s %s", path, to);
    return result;
}

int rename(const char* from, const char* to) {
    static const rename_function real = next<rename_function>("rename");
    hold_naming("rename", from, to);
    const int result = real(from, to);
    if (result == 0) log_line("rename %s %s", from, to);
    return result;
}

}  // extern "C"
