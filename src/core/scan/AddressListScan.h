// The scan of an address list, a text of ASCII digits, full stops, CR and LF
// only, as the memo holds it: mostly without the engine, with the matches of
// FindAddresses (AddressSearch.h). Throws only std::bad_alloc.
#pragma once

#include "core/scan/AddressPatterns.h"

#include <string_view>
#include <type_traits>

namespace core {

namespace detail {
using ListSink = void (*)(void* context, std::u16string_view match);
bool ScanListText(std::u16string_view text, AddressPattern pattern, ListSink sink, void* context);
} // namespace detail

// The matches of FindAddresses for a text of ASCII digits, full stops, CR and
// LF only (an address list as the memo holds it), found mostly without the
// engine: a line of four numbers of one to three digits joined by full stops is
// one match as a whole, as the engine finds it, and only other lines go
// through the engine or, for the loose pattern, through a direct copy of its
// backtracking. Each match goes to onMatch(std::u16string_view), valid only
// during the call. Returns false, having reported nothing, for any other text.
template <class OnMatch>
bool ForEachAddressInList(std::u16string_view text, AddressPattern pattern, OnMatch&& onMatch)
{
    using Callable = std::remove_reference_t<OnMatch>;
    return detail::ScanListText(
        text, pattern,
        [](void* context, std::u16string_view match) { (*static_cast<Callable*>(context))(match); },
        const_cast<void*>(static_cast<const void*>(&onMatch)));
}

} // namespace core
