// Where tqxsplit's --report and --preview write their text: to a stream as
// it stands, or to a file that is replaced only once the text is complete.
// A name that would replace an input or pass for a toolpath is refused.
#pragma once

#include <string>
#include <vector>

enum class OutputKind {
    standard_output,  // "-", /dev/stdout, /dev/fd/1: stdout holds the text alone
    descriptor,       // /dev/stderr, /dev/fd/N: written to that open descriptor
    in_place,         // an existing file that is not a regular one (a device, a FIFO)
    replaced,         // anything else: a new file put in place of `path`
};

struct OutputTarget {
    OutputKind kind = OutputKind::replaced;
    int descriptor = -1;  // standard_output and descriptor
    // in_place and replaced: the file written, every symbolic link of the
    // name's last part followed (the links stay).
    std::string path;
    std::string error;  // the links could not be followed (a loop): the reason
};

// Where the output named `name` goes.
OutputTarget output_target(const std::string& name);

// True when the output named `name` goes to stdout.
bool output_to_stdout(const std::string& name);

// Why --report `report` and --preview `preview` ("" each when not asked)
// may not be written by a call that splits `inputs`: a one-line reason,
// "" when they may. An output may not be one of the inputs, nor have a
// name ending in .TQX (a toolpath's, every piece's), and the two may not
// go to the same place.
std::string output_names_problem(const std::string& report, const std::string& preview,
                                 const std::vector<std::string>& inputs);

// Why `input`, the answer of the file prompt, may not be split by a call
// with these outputs: "" when it may.
std::string input_names_an_output(const std::string& input, const std::string& report,
                                  const std::string& preview);

// Writes `text` where `name` leads (output_target): a stream as a shell's
// redirection would write it, a file through a temporary file in its own
// folder. False with `error` set to the reason when it failed.
bool write_output(const std::string& name, const std::string& text, std::string& error);
