// Reading summaries (a counts list: one address, a tab and its count a line,
// as the counts format writes it) in place of logs: the counts of the same
// address add up, and the order of first appearance follows the sources, then
// the lines within each. A plain file is read in pieces on the threads, each
// piece counted as one chunk; a compressed summary (read as compressed logs
// are) or a stream is read in order, in batches.
// A line that is not well formed throws core::Error with the file, the line
// number and the text. An IPv6 address may stand in any of its text forms
// and counts by its value.
#pragma once

#include "core/count/AddressCounter.h"
#include "core/load/AddressLoader.h"
#include "core/load/LoadControl.h"
#include "core/scan/AddressFamily.h"

#include <vector>

namespace core {

// `counter` must count everything (AddressCounter's countAll). Progress
// tells the bytes read so far, of no known total. A line's address may be
// IPv4 or IPv6 whatever the families; with Both, an IPv4-mapped IPv6 address
// counts as its IPv4 address, as in a log.
Outcome CountSummaries(const std::vector<LoadSource>& sources, AddressCounter& counter,
                       LoadControl* control = nullptr,
                       AddressFamilies families = AddressFamilies::Ipv4);

} // namespace core
