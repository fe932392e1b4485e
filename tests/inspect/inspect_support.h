// Helpers of the inspection tests: a split run in the scripted host with
// the piece observer attached, and records read back from a piece file.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/inspect/piece_table.h"
#include "host/inspect/toolpath_records.h"

class PreviewBuilder;

// Splits `input` in the module run by the scripted host (answering yes to
// overwrite questions) with a recorder watching; `plan`: a dry run.
// With `modes` the module is configured with them first, and the recorder
// told of their cut lines and restart line. Without `detailed` the recorder
// keeps only counts, as in a plain run that keeps every row.
struct SectionOptions;
RunTable recorded_split(const std::filesystem::path& input, double size_kb, bool plan,
                        PreviewBuilder* preview = nullptr, const SectionOptions* modes = nullptr,
                        bool detailed = true);

struct FileRecord {
    std::string code_line;
    std::string parameter_line;
    RecordValues values;
};

// The records of a TQX file.
std::vector<FileRecord> file_records(const std::filesystem::path& path);

// Builds a TQX text from code and parameter lines, each followed by CR LF.
std::string tqx(const std::vector<std::pair<std::string, std::string>>& records);
