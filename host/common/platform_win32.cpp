// The platform layer on Windows. Paths are UTF-8 inside the programs and
// go to the system as UTF-16 through its wide-character calls; a path too
// long for the system's plain limit (260 characters) is given to it in the
// form that has none (\\?\C:\..., \\?\UNC\server\...).
#include <windows.h>
#include <shellapi.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "common/platform.h"

namespace {

// Paths this long or longer are given in the form without the limit: a
// folder's name must leave room for a file name of 8.3 characters.
constexpr std::size_t k_plain_path_limit = MAX_PATH - 12;

std::wstring utf16(const std::string& text) {
    if (text.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::string utf8(const wchar_t* text, std::size_t length) {
    if (length == 0) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), narrow.data(), size, nullptr, nullptr);
    return narrow;
}

std::string utf8(const std::wstring& text) { return utf8(text.data(), text.size()); }

// `path` as the system's wide calls take it.
std::wstring system_path(const std::string& path) {
    std::wstring wide = utf16(path);
    if (wide.size() < k_plain_path_limit || wide.rfind(L"\\\\?\\", 0) == 0) return wide;
    // The long form is taken as it stands: no "..", no "/", always absolute.
    const DWORD needed = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return wide;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return wide;
    full.resize(length);
    if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

// errno for the system's last error, as far as the C library has one.
int errno_of(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_NAME:
        case ERROR_BAD_NETPATH: return ENOENT;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS: return EEXIST;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION: return EACCES;
        case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL: return ENOSPC;
        case ERROR_NOT_SAME_DEVICE: return EXDEV;
        default: return EIO;
    }
}

bool file_attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
    return GetFileAttributesExW(system_path(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

}  // namespace

bool is_path_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

char path_separator() { return '\\'; }

bool path_exists(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return file_attributes(path, data);
}

bool is_directory(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    return file_attributes(path, data) && (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::uint64_t file_size(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!file_attributes(path, data)) return 0;
    return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::string current_directory() {
    const DWORD needed = GetCurrentDirectoryW(0, nullptr);
    std::wstring directory(needed, L'\0');
    const DWORD length = needed == 0 ? 0 : GetCurrentDirectoryW(needed, directory.data());
    if (length == 0 || length >= needed) return "\\";
    directory.resize(length);
    if (directory.back() != L'\\') directory.push_back(L'\\');
    return utf8(directory);
}

int current_process_id() { return static_cast<int>(GetCurrentProcessId()); }

std::string computer_name() {
    wchar_t text[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
    if (GetComputerNameW(text, &size) == 0) return {};
    return utf8(text, size);
}

std::FILE* create_new_file(const std::string& path) {
    const int fd = _wopen(system_path(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    std::FILE* const stream = _fdopen(fd, "wb");
    if (stream == nullptr) {
        const int error = errno;
        _close(fd);
        DeleteFileW(system_path(path).c_str());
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
    if (MoveFileExW(system_path(from).c_str(), system_path(to).c_str(), flags) != 0) return true;
    const DWORD error = GetLastError();
    // A folder under the name refuses the file as access denied: say what stands there.
    errno = error == ERROR_ACCESS_DENIED && is_directory(to.c_str()) ? EISDIR : errno_of(error);
    return false;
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
    WIN32_FIND_DATAW entry{};
    std::string pattern = folder.empty() ? std::string(".\\") : folder;
    if (!is_path_separator(pattern.back())) pattern.push_back('\\');
    const HANDLE listing = FindFirstFileW(system_path(pattern + "*").c_str(), &entry);
    if (listing == INVALID_HANDLE_VALUE) return names;
    do {
        names.push_back(utf8(entry.cFileName, std::wcslen(entry.cFileName)));
    } while (FindNextFileW(listing, &entry) != 0);
    FindClose(listing);
    return names;
}

// A process that no longer exists cannot be opened (ERROR_INVALID_PARAMETER);
// one of another user is refused (ERROR_ACCESS_DENIED) and counts as running.
bool process_has_ended(long pid) {
    if (pid <= 0) return false;
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
    if (process == nullptr) return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(process, &code) != 0 && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
}

bool is_plain_file(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    constexpr DWORD k_not_plain = FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE;
    return file_attributes(path, data) && (data.dwFileAttributes & k_not_plain) == 0;
}

bool remove_file(const std::string& path) {
    if (DeleteFileW(system_path(path).c_str()) != 0) return true;
    errno = errno_of(GetLastError());
    return false;
}

std::string long_path_form(const std::string& path) { return utf8(system_path(path)); }

std::string name_as_compared(const std::string& name) {
    std::wstring wide = utf16(name);
    if (!wide.empty()) CharUpperBuffW(wide.data(), static_cast<DWORD>(wide.size()));
    return utf8(wide);
}

std::FILE* open_file(const std::string& path, const char* mode) {
    return _wfopen(system_path(path).c_str(), utf16(mode).c_str());
}

namespace {

UINT console_code_page_before = 0;

void restore_console_code_page() { SetConsoleOutputCP(console_code_page_before); }

}  // namespace

void prepare_standard_streams() {
    // Text mode would turn every line feed written into CR LF.
    _setmode(0, _O_BINARY);
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
    // The console's code page belongs to the console, shared with the
    // shell that started the program: it is given back at the end.
    if ((is_terminal(1) || is_terminal(2)) && console_code_page_before == 0) {
        console_code_page_before = GetConsoleOutputCP();
        if (console_code_page_before != CP_UTF8 && SetConsoleOutputCP(CP_UTF8) != 0) {
            std::atexit(restore_console_code_page);
        }
    }
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** const wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr || count != argc) {
        if (wide != nullptr) LocalFree(wide);
        return {argv, argv + argc};
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) arguments.push_back(utf8(wide[i], std::wcslen(wide[i])));
    LocalFree(wide);
    return arguments;
}

std::string program_file(std::string& error) {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            error = "GetModuleFileName failed";
            return {};
        }
        if (length < path.size()) {
            path.resize(length);
            return utf8(path);
        }
        path.resize(path.size() * 2);
    }
}

void* load_library(const std::string& path, std::string& error) {
    // No dialog box for a library that cannot be loaded: the reason is told.
    SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
    // The module's own imports are looked for in its folder first.
    HMODULE const library = LoadLibraryExW(system_path(path).c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (library != nullptr) return reinterpret_cast<void*>(library);
    const DWORD code = GetLastError();
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    error = length > 0 ? utf8(text, length) : std::string();
    if (text != nullptr) LocalFree(text);
    while (!error.empty() && (error.back() == '\n' || error.back() == '\r' || error.back() == ' ' ||
                              error.back() == '.')) {
        error.pop_back();
    }
    error += (error.empty() ? "error " : " (error ") + std::to_string(code) + (error.empty() ? "" : ")");
    return nullptr;
}

void* library_function(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void unload_library(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

bool is_terminal(int descriptor) {
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

std::size_t terminal_columns(int descriptor) {
    CONSOLE_SCREEN_BUFFER_INFO info{};
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(descriptor));
    if (handle == INVALID_HANDLE_VALUE || GetConsoleScreenBufferInfo(handle, &info) == 0) return 0;
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    return columns > 0 ? static_cast<std::size_t>(columns) : 0;
}

unsigned usable_processors() {
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0) return 1;
    const int count = std::popcount(static_cast<std::uint64_t>(process));
    return count > 0 ? static_cast<unsigned>(count) : 1;
}

namespace {

volatile std::sig_atomic_t* interrupt_flag = nullptr;

// The system runs this on a thread of its own; the program goes on.
BOOL WINAPI on_console_break(DWORD event) {
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    *interrupt_flag = 1;
    return TRUE;
}

}  // namespace

void catch_interrupts(volatile std::sig_atomic_t* flag) {
    interrupt_flag = flag;
    SetConsoleCtrlHandler(on_console_break, TRUE);
}

void with_interrupts_blocked(const std::function<void()>& start) { start(); }

// A leading ~ means nothing on Windows: the path stays as typed.
std::string home_folder(const std::string& /*user*/) { return {}; }
