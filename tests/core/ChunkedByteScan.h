// The byte scan over chunks cut the way the loader cuts them, for the tests
// and the fuzz target: after a byte that is neither a digit nor a full stop,
// wherever cutAfter(i) says so for the byte at i; each chunk scanned on its own
// with the byte before it. Offsets count from the text's start.
#pragma once

#include "core/scan/ByteScanner.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

namespace testing_support {

inline void ScanInChunks(std::string_view bytes, const std::function<bool(std::size_t)>& cutAfter,
                         std::vector<core::AddressKey>& keys, std::vector<std::uint64_t>& begins)
{
    std::size_t from = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const bool last = i + 1 == bytes.size();
        if (!last && ((c >= '0' && c <= '9') || c == '.' || !cutAfter(i)))
            continue;
        const std::size_t reported = begins.size();
        const int before =
            from == 0 ? core::kTextStart : static_cast<unsigned char>(bytes[from - 1]);
        core::ScanStrictBytes(bytes.substr(from, i + 1 - from), before, false, keys, &begins);
        for (std::size_t k = reported; k < begins.size(); ++k)
            begins[k] += from;
        from = i + 1;
    }
}

} // namespace testing_support
