// Reading summaries (a counts list: one address, a tab and its count a line,
// as the counts format writes it) in place of logs: the counts of the same
// address add up, and the order of first appearance follows the sources, then
// the lines within each. Compressed summaries are read as compressed logs are.
// A line that is not well formed throws core::Error with the file, the line
// number and the text.
#pragma once

#include "core/count/AddressCounter.h"
#include "core/load/AddressLoader.h"
#include "core/load/LoadControl.h"

#include <vector>

namespace core {

// `counter` must count everything (AddressCounter's countAll). Progress
// tells the bytes read so far, of no known total.
Outcome CountSummaries(const std::vector<LoadSource>& sources, AddressCounter& counter,
                       LoadControl* control = nullptr);

} // namespace core
