// The host's path services: a path taken apart into folder, name and
// extension, and the working directory.
#include <cstring>
#include <string>

#include "common/host_common.h"
#include "common/host_paths.h"
#include "common/platform.h"
#include "seam/host_services.h"

namespace {

std::string piece_directory;  // with its separator; empty: the input's folder

}  // namespace

std::size_t directory_length(const char* path, std::size_t size) {
    std::size_t length = size;
    while (length > 0 && !is_path_separator(path[length - 1])) --length;
    return length;
}

// The parts are views into path, or into piece_directory for the folder, and last no longer than
// those. `a/part.v2.nc` gives `a/`, `part.v2` and `.nc`. The search for a dot stops at the folder,
// so `a.b/part` has an empty extension.
extern "C" void reduce_filename(const char* path, HostText* directory, HostText* name,
                                HostText* extension) {
    const std::size_t size = std::strlen(path);
    const std::size_t dir = directory_length(path, size);
    std::size_t dot = size;
    while (dot > dir && path[dot - 1] != '.') --dot;
    const std::size_t name_end = dot > dir ? dot - 1 : size;
    *directory = piece_directory.empty() ? HostText{path, dir}
                                         : HostText{piece_directory.data(), piece_directory.size()};
    *name = {path + dir, name_end - dir};
    *extension = {path + name_end, size - name_end};
}

std::string host_working_directory() { return current_directory(); }

// Changing the directory ends the life of folder views that reduce_filename gave out from the old
// one.
void host_set_piece_directory(const std::string& directory) {
    piece_directory = directory;
    // An empty directory must stay empty, as that is what selects the input's folder; a separator
    // added here would name the root instead.
    if (!piece_directory.empty() && !is_path_separator(piece_directory.back())) {
        piece_directory.push_back(path_separator());
    }
}
