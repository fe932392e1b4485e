// The services the host application offers the module: the one seam
// between the sectioning engine and the outside world.
//
// Every host (the console program, the scripted test host, the Windows
// stand-in) provides these under these plain names. The file, reader and
// number services are implemented once in host/common and shared by all
// hosts; the dialogue services are each host's own.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
#if defined(TQX_HOST_BUILD)
#define TQX_HOST_API __declspec(dllexport)
#else
#define TQX_HOST_API __declspec(dllimport)
#endif
#else
#define TQX_HOST_API __attribute__((visibility("default")))
#endif

extern "C" {

// A run of bytes owned by whoever produced it; not terminated, may hold NULs.
struct HostText {
    const char* data;
    std::size_t size;
};

// An input toolpath file opened by the host's line reader.
struct HostInput;
// A piece file being written; it appears under its name only once closed.
struct HostFile;

// --- Services of the host executable.

// The host's working directory with a trailing separator.
TQX_HOST_API const char* current_dir(void);
// Shows `text` in the status bar.
TQX_HOST_API void UpdateStatusBarText(const char* text);
// Nonzero once the key `key` (27: Escape) has been pressed; answers at once.
TQX_HOST_API unsigned char KeyPress(std::int16_t key);

// --- Services of the host's core library: dialogue.

// File prompt offering `offered`. Nonzero when a file was chosen; `*chosen`
// then points at its path, owned by the host until the next prompt.
TQX_HOST_API unsigned char PromptForFileToOpen(const char* offered, const char* mode,
                                               const char* extension, int reserved1,
                                               int reserved2, void* resource_instance,
                                               void* parent, const char** chosen);
// Number prompt between `lower` and `upper` offering `*value`. Sets `*ok`
// nonzero and `*value` to the answer when accepted, `*ok` zero when cancelled.
TQX_HOST_API void get_b_real(const char* prompt, double lower, double upper, double* value,
                             unsigned char* ok);
// Message box with an OK button.
TQX_HOST_API void message_box_ok(const char* text, const char* caption, std::int16_t style,
                                 void* parent);
// Yes/no question; nonzero for yes.
TQX_HOST_API unsigned char message_box_yes_no(const char* question, const char* caption,
                                              std::int16_t style, void* parent);
// Clears the host's text area at the start of a run.
TQX_HOST_API void cleartextall(void);
// Shows a number in the host's text area.
TQX_HOST_API void write_int(std::int32_t value, std::int16_t width);

// --- Services of the host's core library: files, lines and numbers.

// Nonzero when a file exists at `path`.
TQX_HOST_API unsigned char file_exists(const char* path, int mode);
// Opens a piece for writing at `directory` followed by `path` (the command
// passes an empty directory). The bytes go to a temporary file beside it
// that `fclose_hl` renames into place. Sets `*ok` nonzero on success;
// returns null with `*ok` zero when nothing was opened.
TQX_HOST_API HostFile* fopen_hl(const char* directory, const char* path, const char* mode,
                                unsigned char* ok);
// Writes `size` bytes of `line` and a carriage return and line feed.
// Returns zero once any write to this file has failed.
TQX_HOST_API unsigned char fputln_hl(HostFile* file, const char* line, std::size_t size);
// Flushes and closes the piece and renames it to its name, replacing any
// file there. Sets `*ok` zero when anything failed; the temporary file is
// then removed and an earlier file under the name is left as it was.
TQX_HOST_API void fclose_hl(HostFile* file, unsigned char* ok);
// Closes the piece and removes its temporary file; its name is untouched.
TQX_HOST_API void fdiscard_hl(HostFile* file);
// Splits `path` into three consecutive parts of it: directory (with its
// trailing separator), name, and extension (with its dot).
TQX_HOST_API void reduce_filename(const char* path, HostText* directory, HostText* name,
                                  HostText* extension);

// Opens a toolpath file for reading; null when it can't be read.
TQX_HOST_API HostInput* fopen_input(const char* path);
// Reads the next line, without its line end, into `*line`. The bytes stay
// valid until the second following call, so a record's two lines can be
// held at once. Returns zero and sets the end-of-file indicator when no
// line is left.
TQX_HOST_API unsigned char freadln(HostInput* input, HostText* line);
// The end-of-file indicator: nonzero once a read found no line.
TQX_HOST_API unsigned char feof_hl(HostInput* input);
// Nonzero when reading failed before the end of the file (a read error, or no
// memory for a line); the end-of-file indicator is then set as well.
TQX_HOST_API unsigned char ferror_hl(HostInput* input);
TQX_HOST_API void fclose_input(HostInput* input);

// Reads up to `max` numbers from the start of `text` into `values` and sets
// `*count` to how many were found; `values[count..max-1]` are set to 0.0.
TQX_HOST_API void parse_reals(const char* text, std::size_t size, std::int16_t max,
                              double* values, std::int16_t* count);

// The system tolerance, read afresh at each use.
TQX_HOST_API extern double tol;

}  // extern "C"
