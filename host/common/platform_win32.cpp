// The platform layer on Windows.
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <process.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "common/platform.h"

bool is_path_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

char path_separator() { return '\\'; }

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
    if (_getcwd(directory.data(), static_cast<int>(directory.size())) == nullptr) return "\\";
    directory.resize(std::strlen(directory.c_str()));
    if (directory.empty() || directory.back() != '\\') directory.push_back('\\');
    return directory;
}

int current_process_id() { return _getpid(); }

std::string computer_name() {
    char text[256] = {};
    DWORD size = sizeof text;
    if (GetComputerNameA(text, &size) == 0) text[0] = '\0';
    return text;
}

std::FILE* create_new_file(const std::string& path) {
    const int fd = _open(path.c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* const stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        const int error = errno;
        _close(fd);
        std::remove(path.c_str());
        errno = error;
    }
    return stream;
}

// Every piece is a named temporary file renamed into place.
std::FILE* create_unnamed_file(const std::string& /*folder*/) {
    errno = EOPNOTSUPP;
    return nullptr;
}

bool name_unnamed_file(std::FILE* /*stream*/, const std::string& /*path*/) {
    errno = EOPNOTSUPP;
    return false;
}

bool replace_file(const std::string& from, const std::string& to, bool sync) {
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (sync ? MOVEFILE_WRITE_THROUGH : 0);
    return MoveFileExA(from.c_str(), to.c_str(), flags) != 0;
}

bool write_to_descriptor(int descriptor, const char* data, std::size_t size) {
    while (size > 0) {
        // _write takes an unsigned int count: large texts go in parts.
        const unsigned part = size > 0x40000000u ? 0x40000000u : static_cast<unsigned>(size);
        const int written = _write(descriptor, data, part);
        if (written <= 0) {
            if (written == 0) errno = EIO;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool flush_file_to_disk(std::FILE* stream) { return _commit(_fileno(stream)) == 0; }

// MoveFileEx with MOVEFILE_WRITE_THROUGH has flushed the folder already.
bool flush_folder_to_disk(const std::string& /*folder*/) { return true; }

std::vector<std::string> folder_entries(const std::string& folder) {
    std::vector<std::string> names;
    _finddata_t entry{};
    const intptr_t listing = _findfirst((folder + "*").c_str(), &entry);
    if (listing == -1) return names;
    do {
        names.emplace_back(entry.name);
    } while (_findnext(listing, &entry) == 0);
    _findclose(listing);
    return names;
}

// Whether a process still runs is not asked here: temporary pieces stay.
bool process_has_ended(long /*pid*/) { return false; }

bool is_plain_file(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == S_IFREG;
}

bool remove_file(const std::string& path) { return std::remove(path.c_str()) == 0; }
