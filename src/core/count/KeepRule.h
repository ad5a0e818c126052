// Which of the counted addresses a list keeps, decided on each distinct
// address's count: exactly once (the default), at least N times, or the N
// most frequent. Exactly once needs no count beyond "seen again"; the other
// two count every occurrence.
#pragma once

#include <cstdint>
#include <limits>

namespace core {

class KeepRule {
public:
    enum class Kind { ExactlyOnce, AtLeast, MostFrequent };

    static constexpr KeepRule ExactlyOnce() { return KeepRule(Kind::ExactlyOnce, 1); }
    // N >= 1; N = 1 keeps every distinct address once.
    static constexpr KeepRule AtLeast(std::uint64_t n) { return KeepRule(Kind::AtLeast, n); }
    // The N addresses with the highest counts, highest first; equal counts
    // in order of first appearance.
    static constexpr KeepRule MostFrequent(std::uint64_t n)
    {
        return KeepRule(Kind::MostFrequent, n);
    }

    constexpr Kind kind() const { return m_kind; }
    constexpr std::uint64_t n() const { return m_n; }
    constexpr bool IsDefault() const { return m_kind == Kind::ExactlyOnce; }

    // Whether the counter keeps every address's full count and first
    // appearance (wider slots), rather than "once, or more than once".
    constexpr bool NeedsCounts() const { return m_kind != Kind::ExactlyOnce; }

    // The counter counts each address up to this and no further: beyond it
    // the rule's verdict never changes, so the counter may forget where such
    // an address first appeared (exactly once: once, or more than once).
    constexpr std::uint32_t CountLimit() const
    {
        return NeedsCounts() ? std::numeric_limits<std::uint32_t>::max() : 2;
    }

    // Whether an address with this count may stay; for the N most frequent
    // every count may, and the choice among them is made over all counts.
    // For exactly once `count` is exact below CountLimit() and means "at
    // least" at it.
    constexpr bool Keeps(std::uint64_t count) const
    {
        switch (m_kind) {
        case Kind::ExactlyOnce:
            return count == 1;
        case Kind::AtLeast:
            return count >= m_n;
        case Kind::MostFrequent:
            return count >= 1;
        }
        return false;
    }

    constexpr bool operator==(const KeepRule&) const = default;

private:
    constexpr KeepRule(Kind kind, std::uint64_t n) : m_kind(kind), m_n(n) {}
    Kind m_kind;
    std::uint64_t m_n;
};

} // namespace core
