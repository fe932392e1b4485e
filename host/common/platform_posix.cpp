// The platform layer on POSIX systems.
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <pthread.h>
#include <pwd.h>
#include <sched.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

#include "common/platform.h"

// Turns file, process, library, terminal and signal requests into POSIX and Linux calls, mostly
// one call to a function, with failure shown by a null, false, zero or fallback result. Where
// cleanup follows a failed call, errno is saved around it so the first reason survives. An unnamed
// file takes two steps: create_unnamed_file opens it without a folder entry, and name_unnamed_file
// later links it in, keeping the way that worked in link_way for the whole process. The other
// shared state is interrupt_flag, which the signal handler writes through.
bool is_path_separator(char c) { return c == '/'; }

char path_separator() { return '/'; }

// stat follows links, so a link whose target is gone counts as absent, as does a path that may not
// be looked up.
bool path_exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

bool is_directory(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR;
}

std::uint64_t file_size(const char* path) {
    struct stat info {};
    return stat(path, &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

std::string current_directory() {
    std::string directory(4096, '\0');
    if (getcwd(directory.data(), directory.size()) == nullptr) return "/";
    // Cuts the text at the terminator getcwd wrote: "/srv/x" leaves 6 of the 4096 characters and
    // then becomes "/srv/x/", while the root stays "/".
    directory.resize(std::strlen(directory.c_str()));
    if (directory.empty() || directory.back() != '/') directory.push_back('/');
    return directory;
}

int current_process_id() { return static_cast<int>(getpid()); }

std::string computer_name() {
    char text[256] = {};
    // The last byte is held back and stays zero, because a name cut to fit need not come back
    // terminated.
    if (gethostname(text, sizeof text - 1) != 0) text[0] = '\0';
    return text;
}

std::FILE* create_new_file(const std::string& path) {
    // O_EXCL makes the check and the creation one step, so two processes trying the same name
    // cannot both succeed.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* const stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        // close and remove may change errno. Removing the path is right here because the open
        // above has just created it.
        const int error = errno;
        close(fd);
        std::remove(path.c_str());
        errno = error;
    }
    return stream;
}

std::FILE* create_unnamed_file(const std::string& folder) {
#if defined(O_TMPFILE)
    // The mode is the one a named file gets: the umask applies to both.
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_WRONLY | O_TMPFILE | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    std::FILE* const stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        // No remove is needed: a file without a name goes with its last descriptor.
        const int error = errno;
        close(fd);
        errno = error;
    }
    return stream;
#else
    (void)folder;
    errno = EOPNOTSUPP;
    return nullptr;
#endif
}

namespace {

// How an unnamed file takes a name here, once one way worked.
enum class LinkWay { unknown, through_proc, by_descriptor };
std::atomic<LinkWay> link_way{LinkWay::unknown};

// Links the file behind `fd` through the process's view of its open files,
// which any user may do with a file made without a name.
bool link_through_proc(int fd, const std::string& path) {
    // The prefix takes 14 of the 32 bytes and one is kept for the terminator, leaving 17 for the
    // digits, more than an int needs. Descriptor 7 gives /proc/self/fd/7.
    char link[32] = "/proc/self/fd/";
    const std::size_t start = std::strlen(link);
    const auto end = std::to_chars(link + start, link + sizeof link - 1, fd).ptr;
    *end = '\0';
    // Without AT_SYMLINK_FOLLOW, linkat would try to link the /proc entry itself, not the open
    // file it leads to. linkat never replaces a file; a taken name gives EEXIST.
    return linkat(AT_FDCWD, link, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// Links the descriptor itself: needs a privilege, but no /proc.
bool link_by_descriptor(int fd, const std::string& path) {
#if defined(AT_EMPTY_PATH)
    return linkat(fd, "", AT_FDCWD, path.c_str(), AT_EMPTY_PATH) == 0;
#else
    (void)fd;
    (void)path;
    errno = EOPNOTSUPP;
    return false;
#endif
}

}  // namespace

bool name_unnamed_file(std::FILE* stream, const std::string& path) {
    const int fd = fileno(stream);
    // Relaxed order is enough, as no other data depends on the value: a thread that still reads
    // unknown merely tries both ways again.
    const LinkWay known = link_way.load(std::memory_order_relaxed);
    if (known == LinkWay::through_proc) return link_through_proc(fd, path);
    if (known == LinkWay::by_descriptor) return link_by_descriptor(fd, path);
    if (link_through_proc(fd, path)) {
        link_way.store(LinkWay::through_proc, std::memory_order_relaxed);
        return true;
    }
    const int error = errno;
    // A taken name would stop the second way too. Nothing is stored, so the next call tries
    // afresh.
    if (error == EEXIST) return false;
    if (link_by_descriptor(fd, path)) {
        link_way.store(LinkWay::by_descriptor, std::memory_order_relaxed);
        return true;
    }
    // The first way's reason: the second is only for systems without /proc.
    if (errno != EEXIST) errno = error;
    return false;
}

bool replace_file(const std::string& from, const std::string& to, bool /*sync*/) {
    // rename swaps the name in one step, so others see either the old file or the new one. The
    // sync request has no effect here; flush_folder_to_disk does that part.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool write_to_descriptor(int descriptor, const char* data, std::size_t size) {
    // write may take only part: if 4 of 10 bytes go out, the next round starts 4 further on with 6
    // left.
    while (size > 0) {
        const ssize_t written = write(descriptor, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            // A write that returns 0 sets no errno, so one is supplied; stopping here also avoids
            // looping without progress.
            if (written == 0) errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

// fsync covers only what the system already has; bytes still in the stream's own buffer must be
// flushed before this call.
bool flush_file_to_disk(std::FILE* stream) { return fsync(fileno(stream)) == 0; }

bool flush_folder_to_disk(const std::string& folder) {
    const int fd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    // A file system that cannot flush a folder says EINVAL: nothing to flush.
    const bool flushed = fsync(fd) == 0 || errno == EINVAL;
    const int error = errno;
    close(fd);
    errno = error;
    return flushed;
}

// The list includes "." and ".." where the system reports them. Each name is copied because
// readdir may reuse its entry.
std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    DIR* const listing = opendir(folder.empty() ? "." : folder.c_str());
    if (listing == nullptr) return names;
    while (const dirent* const entry = readdir(listing)) names.emplace_back(entry->d_name);
    closedir(listing);
    return names;
}

// EPERM: the process runs under another user.
bool process_has_ended(long pid) { return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH; }

bool is_plain_file(const std::string& path) {
    struct stat info {};
    // lstat looks at the link itself, where stat would report its target.
    return lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool remove_file(const std::string& path) { return unlink(path.c_str()) == 0; }

std::string long_path_form(const std::string& path) { return path; }

std::string name_as_compared(const std::string& name) { return name; }

std::FILE* open_file(const std::string& path, const char* mode) { return std::fopen(path.c_str(), mode); }

void prepare_standard_streams() {}

std::vector<std::string> program_arguments(int argc, char** argv) { return {argv, argv + argc}; }

std::string program_file(std::string& error) {
    std::error_code failure;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (!failure) return self.string();
    error = failure.message();
    return {};
}

void* load_library(const std::string& path, std::string& error) {
    // The module resolves the host services against this executable.
    void* const handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message as it returns it, so it is called once and the result kept.
        const char* const reason = dlerror();
        error = reason != nullptr ? reason : "unknown error";
    }
    return handle;
}

void* library_function(void* library, const char* name) { return dlsym(library, name); }

void unload_library(void* library) { dlclose(library); }

bool is_terminal(int descriptor) { return isatty(descriptor) != 0; }

std::size_t terminal_columns(int descriptor) {
    winsize size{};
    return ioctl(descriptor, TIOCGWINSZ, &size) == 0 ? size.ws_col : 0;
}

unsigned usable_processors() {
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    // Counts the processors this process is allowed, not those installed: pinned to 2 of 16, it
    // gets 2.
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) return 1;
    return static_cast<unsigned>(std::max(CPU_COUNT(&cpus), 1));
}

namespace {

volatile std::sig_atomic_t* interrupt_flag = nullptr;

// Does no more than one store to a sig_atomic_t, which is allowed at whatever point the signal
// interrupts the program.
extern "C" void on_interrupt_signal(int) { *interrupt_flag = 1; }

}  // namespace

void catch_interrupts(volatile std::sig_atomic_t* flag) {
    // Must come before the handlers are installed, or an early signal would write through a null
    // pointer.
    interrupt_flag = flag;
    struct sigaction action {};
    action.sa_handler = on_interrupt_signal;
    sigemptyset(&action.sa_mask);
    // Writes resume after the handler; the terminal prompt waits in poll,
    // which a signal always ends.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // A closed stdout must not kill the program between two pieces.
    std::signal(SIGPIPE, SIG_IGN);
}

void with_interrupts_blocked(const std::function<void()>& start) {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    // A new thread inherits the mask of the thread that starts it, so one started now keeps these
    // signals blocked after the caller's mask is restored.
    pthread_sigmask(SIG_SETMASK, &all, &before);
    struct Restore {
        const sigset_t& mask;
        // Being a destructor, this also runs when start throws, as thread creation can. It
        // restores the earlier mask, so signals the caller had already blocked stay blocked.
        ~Restore() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
    } restore{before};
    start();
}

std::string home_folder(const std::string& user) {
    const char* home = nullptr;
    if (user.empty()) {
        home = std::getenv("HOME");
        // An empty HOME counts as unset, and the password database is asked instead.
        if (home == nullptr || *home == '\0') {
            const passwd* const own = getpwuid(getuid());
            home = own != nullptr ? own->pw_dir : nullptr;
        }
    } else {
        const passwd* const named = getpwnam(user.c_str());
        home = named != nullptr ? named->pw_dir : nullptr;
    }
    // The text is copied into the result, since a later password lookup may overwrite the entry it
    // points into.
    return home != nullptr ? home : "";
}
