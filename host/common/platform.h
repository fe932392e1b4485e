// The platform layer of the host services: every call they make to the
// system beyond standard C++ (looking at, creating, flushing and renaming
// files, the process and the machine, the working directory). One of
// platform_posix.cpp and platform_win32.cpp implements it, chosen by the
// build for the target system; nothing else in the host services asks
// which system it runs on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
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
