// The table of the batch services that a host offers the module: the line
// reader's batches and the file services' runs of copied lines.
#include "common/host_common.h"
#include "common/read_ahead.h"
#include "seam/host_batches.h"

namespace {

constexpr HostBatchServices k_batch_services{
    k_host_batches_version, k_preparsed_numbers, 0, host_read_batch, host_lines_taken, host_put_lines,
};

}  // namespace

const HostBatchServices* host_batch_services() { return &k_batch_services; }
