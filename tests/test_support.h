// Helpers shared by the engine tests: a scratch folder, file contents, and a
// whole run of the command in the scripted host.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/test/scripted_host.h"

// A fresh empty folder under the system's temporary folder, removed at exit
// of the object.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    // Names of the files in the folder, sorted.
    std::vector<std::string> names() const;

private:
    std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, const std::string& bytes);

// Joins lines with CRLF after each.
std::string crlf(const std::vector<std::string>& lines);

// Resets the module's state and the host's script, for a test that starts
// as if the module had just been loaded.
void fresh_module();

// Runs the command once on `input` with a size of `size_kb`, answering yes
// to every overwrite question. Returns the transcript of the run.
std::vector<std::string> split_file(const std::filesystem::path& input, double size_kb);
