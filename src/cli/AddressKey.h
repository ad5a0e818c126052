// A strict-pattern match packed into 64 bits, so that a multi-GiB log costs
// memory per distinct address, not per character. A match is at most 15
// characters of digits and full stops; each takes four bits, so the packing
// is exact and keeps leading zeros (1.2.3.4 and 001.002.003.004 differ).
// Also the exactly-once filter over such keys. Nothing here throws except
// std::bad_alloc.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace cli {

using AddressKey = std::uint64_t;

inline constexpr std::size_t kMaxAddressLength = 15;

// The text must be a strict-pattern match (asserted).
AddressKey PackAddress(std::u16string_view address);

// Appends the address as ASCII.
void AppendAddress(AddressKey key, std::string& out);
std::u16string UnpackAddress(AddressKey key);

// Keeps the addresses that occur exactly once, in the order they came; a
// repeat anywhere drops every copy. Holds one entry per distinct address.
class ExactlyOnceFilter {
  public:
    void Add(AddressKey key);
    template <class Range> void AddAll(const Range& keys) {
        for (const AddressKey key : keys) {
            Add(key);
        }
    }
    std::vector<AddressKey> Result() const;

  private:
    std::unordered_map<AddressKey, std::size_t> m_position; // into m_distinct
    std::vector<AddressKey> m_distinct;                     // in first-seen order
    std::vector<bool> m_repeated;
};

} // namespace cli
