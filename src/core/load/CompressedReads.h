// The sources of a load that holds compressed ones, read side by side, each
// into a counter of its own: inflating is one thread's work per file, so
// rotated logs inflate side by side, one file on each processor. The compressed
// files start first, the largest first; the plain ones are scanned meanwhile
// where the compressed ones leave processors to spare, else afterwards by the
// loader. The loader then takes their
// counts in, in the order of the sources, and raises the error of the first
// failed one in the order given where it comes to it.
#pragma once

#include "core/count/AddressCounter.h"
#include "core/count/KeepRule.h"
#include "core/load/ChunkReader.h"
#include "core/load/LoadControl.h"
#include "core/load/OpenSources.h"

#include <exception>
#include <memory>
#include <vector>

namespace core::detail {

// What a source read on its own left: its addresses, numbered from chunk 0.
struct OwnRead {
    std::unique_ptr<AddressCounter> counter; // none where read into the first counter
    SourceRead read{};
    bool done = false;        // read here; the others are for the loader to read
    std::exception_ptr error; // of a source that failed; those after it were stopped
};

// Reads every source of `open` when one of them is compressed, else none;
// `reads` gets one entry per source. With `first`, the first source, when it
// is not compressed, is read straight into it (its chunks from 0), as the
// loader reads the first one of a load.
Outcome ReadSideBySide(std::vector<OpenSource>& open, AddressCounter* first, KeepRule rule,
                       const ReadContext& context, std::vector<OwnRead>& reads);

} // namespace core::detail
