// The platform layer of the host services: every call they make to the
// system beyond standard C++ (looking at, creating, flushing and renaming
// files, the process and the machine, the working directory). One of
// platform_posix.cpp and platform_win32.cpp implements it, chosen by the
// build for the target system; nothing else in the host services asks
// which system it runs on.
#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Whether `c` separates the folders of a path.
bool is_path_separator(char c);

// The separator a folder name is given when it ends without one.
char path_separator();

// Whether any file (or folder) stands at `path`.
bool path_exists(const std::string& path);

// Whether `path` names a folder.
bool is_directory(const char* path);

// The size in bytes of the file at `path`; 0 when it cannot be had.
std::uint64_t file_size(const char* path);

// The working directory with a trailing separator; a lone separator when it
// cannot be had.
std::string current_directory();

int current_process_id();

// The machine's name as the system gives it; "" when it cannot be had.
std::string computer_name();

// Creates the file `path` for writing, only if no file has that name; null
// on failure, with errno EEXIST when the name is taken.
std::FILE* create_new_file(const std::string& path);

// Creates in `folder` ("" for the working directory) a file without a name,
// for writing, with the permissions a new file gets; null on failure, with
// errno EOPNOTSUPP where the system has no such files. It vanishes when it is
// closed unless name_unnamed_file gave it a name.
std::FILE* create_unnamed_file(const std::string& folder);

// Gives the file of `stream`, made by create_unnamed_file, the name `path`,
// only if no file has that name; false on failure, with errno EEXIST when
// the name is taken.
bool name_unnamed_file(std::FILE* stream, const std::string& path);

// Gives the file `from` the name `to`, replacing a file of that name.
// `sync`: the rename itself reaches the disk before this returns, where the
// system offers that (otherwise see flush_folder_to_disk).
bool replace_file(const std::string& from, const std::string& to, bool sync);

// Writes the `size` bytes at `data` to the open descriptor `descriptor`
// (1 for stdout), as a shell's >&N redirection writes to it; false with
// errno set when a write failed.
bool write_to_descriptor(int descriptor, const char* data, std::size_t size);

// Flushes what was written to `stream` from the system's cache to the disk.
bool flush_file_to_disk(std::FILE* stream);

// Flushes the folder `folder` ("" for the working directory) to the disk, so
// that a name put in place there survives a power loss.
bool flush_folder_to_disk(const std::string& folder);

// The names of the entries of `folder` ("" for the working directory),
// in no order; none when it cannot be read.
std::vector<std::string> folder_entries(const std::string& folder);

// Whether the process `pid` of this machine is known to have ended: false
// while it runs, when it runs under another user, and where the system
// cannot tell.
bool process_has_ended(long pid);

// Whether `path` is a regular file itself, not a link to one.
bool is_plain_file(const std::string& path);

// Removes the file `path`; false with errno set when it cannot.
bool remove_file(const std::string& path);

// `path` (UTF-8) in the form the system takes at any length: on Windows a
// path of 248 characters or more becomes absolute with the prefix that
// lifts the limit of 260 (\\?\C:\..., \\?\UNC\...); else `path` itself.
std::string long_path_form(const std::string& path);

// `name` (UTF-8) as the system compares file names: the same text where
// letter case counts, in capitals where it does not (Windows).
std::string name_as_compared(const std::string& name);

// Opens the file `path` (UTF-8) as std::fopen does with `mode`; null with
// errno set on failure.
std::FILE* open_file(const std::string& path, const char* mode);

// Readies the standard streams once at the start of a program: what the
// programs write goes out byte for byte (line feeds as they are), and a
// console shows UTF-8 text as such.
void prepare_standard_streams();

// The program's arguments as UTF-8 texts, argv[0] first: on a system whose
// command line is not UTF-8 they are taken from the system's own copy.
std::vector<std::string> program_arguments(int argc, char** argv);

// The running program's file, links resolved; "" with `error` set when the
// system does not tell.
std::string program_file(std::string& error);

// Loads the library at `path` (one with a folder: no search); null with a
// one-line reason in `error` on failure.
void* load_library(const std::string& path, std::string& error);

// The address of the function `name` exported by `library`; null when it
// exports none.
void* library_function(void* library, const char* name);

void unload_library(void* library);

// Whether the descriptor `descriptor` (0, 1, 2) is a terminal or console.
bool is_terminal(int descriptor);

// How many columns the terminal of `descriptor` shows; 0 when it does not say.
std::size_t terminal_columns(int descriptor);

// The processors this process may run on, at least 1.
unsigned usable_processors();

// Sets `*flag` to 1 whenever the user or the system asks the program to
// stop (Ctrl-C, Ctrl-Break; on POSIX also SIGTERM and SIGHUP); the program
// goes on, and looks at the flag. A closed stdout does not end it.
void catch_interrupts(volatile std::sig_atomic_t* flag);

// Runs `start` with the interrupt signals blocked in the calling thread, so
// that a thread started there never takes them (they go to the thread that
// looks at the flag); where interrupts come on a thread of their own, runs
// it as it is.
void with_interrupts_blocked(const std::function<void()>& start);

// The home folder of `user` ("" for the user running the program), for a
// leading ~ of a typed path; "" where the system has none or no such user.
std::string home_folder(const std::string& user);
