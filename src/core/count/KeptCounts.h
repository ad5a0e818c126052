// The counts beside a loaded list.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace core {

// Each kept address's count, by its place in the list: one number for all
// where the rule leaves only one count possible (exactly once), so that a
// list of millions costs no second array.
class KeptCounts {
public:
    KeptCounts() = default;
    static KeptCounts AllEqual(std::uint64_t count) { return KeptCounts(count); }
    static KeptCounts Each(std::vector<std::uint64_t> counts)
    {
        KeptCounts kept;
        kept.m_each = std::move(counts);
        kept.m_several = true;
        return kept;
    }

    std::uint64_t operator[](std::size_t index) const { return m_several ? m_each[index] : m_all; }

private:
    explicit KeptCounts(std::uint64_t all) : m_all(all) {}
    std::uint64_t m_all = 1;
    std::vector<std::uint64_t> m_each; // for rules that keep several counts
    bool m_several = false;
};

} // namespace core
