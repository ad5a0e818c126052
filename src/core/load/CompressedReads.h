// The compressed sources of a load, each decompressed and scanned on its own
// into a counter of its own, several at once: inflating is one thread's work
// per file, so fourteen rotated logs take little more than the largest. The
// loader then takes their counts in, in the order of the sources. Fails with
// the first failed source's error in the order given.
#pragma once

#include "core/count/AddressCounter.h"
#include "core/count/KeepRule.h"
#include "core/load/ChunkReader.h"
#include "core/load/LoadControl.h"
#include "core/load/OpenSources.h"

#include <memory>
#include <vector>

namespace core::detail {

// What a source read on its own left: its addresses, numbered from chunk 0.
struct OwnRead {
    std::unique_ptr<AddressCounter> counter;
    SourceRead read{};
};

// Reads every compressed one of `open`; `reads` gets one entry per source,
// filled for the compressed ones.
Outcome ReadCompressed(std::vector<OpenSource>& open, KeepRule rule, const ReadContext& context,
                       std::vector<OwnRead>& reads);

} // namespace core::detail
