// The report of a call of tqxsplit as JSON, for scripts: one entry per run
// (input) with the table of its pieces. docs/report.schema.json describes it.
#pragma once

#include <string>
#include <vector>

#include "inspect/piece_table.h"

// The JSON text of the runs' tables.
std::string report_json(const std::vector<RunTable>& runs);

// Writes `text` to `path` through a temporary file beside it that replaces
// the file only once it is complete. False with `error` set when it failed.
bool write_file_atomically(const std::string& path, const std::string& text, std::string& error);
