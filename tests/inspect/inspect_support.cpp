/*
 * Runs a split with a recorder watching and returns the table it gathered, and turns piece files
 * into records and records into file text. The recorder hears of the run in two ways, as the
 * module's listener and as the observer of the pieces, and both must be in place before the split
 * starts.
 */
#include "tests/inspect/inspect_support.h"

#include "host/common/host_common.h"
#include "host/common/piece_observer.h"
#include "host/inspect/record_reader.h"
#include "host/inspect/split_recorder.h"
#include "seam/section_modes.h"
#include "tests/test_support.h"

RunTable recorded_split(const std::filesystem::path& input, double size_kb, bool plan,
                        PreviewBuilder* preview, const SectionOptions* modes, bool detailed) {
    // Comes first, as modes and listener set before a fresh module state would not be sure to
    // last.
    fresh_module();
    SplitRecorder recorder;
    recorder.set_preview(preview);
    if (modes != nullptr) m_configure(modes);
    const SectionListener listener = recorder.listener();
    m_listen(&listener);
    recorder.begin_run(input.string(), plan, detailed);
    PieceSettings pieces;
    pieces.threads = host_thread_count();
    pieces.observer = &recorder;
    pieces.dry_run = plan;
    host_begin_pieces(pieces);
    split_file(input, size_kb);
    host_end_pieces();
    // The recorder is a local variable, so the module must let go of its listener before this
    // function returns.
    m_listen(nullptr);
    return recorder.end_run(RunStatus::completed);
}

std::vector<FileRecord> file_records(const std::filesystem::path& path) {
    RecordReader reader;
    std::vector<FileRecord> records;
    // A file that cannot be opened gives an empty list, just as an empty file does.
    if (!reader.open_file(path.string())) return records;
    for (TextRecord r; reader.next(r);) records.push_back({r.code_line, r.parameter_line, r.values});
    return records;
}

std::string tqx(const std::vector<std::pair<std::string, std::string>>& records) {
    std::string text;
    for (const auto& [code, parameters] : records) text += code + "\r\n" + parameters + "\r\n";
    return text;
}
