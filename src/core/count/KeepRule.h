// Which of the counted addresses a list keeps, decided on each distinct
// address's count alone. Exactly once is the only rule today; a rule such as
// "at least N times" is one more kind here and one more case in Keeps.
#pragma once

#include <cstdint>

namespace core {

class KeepRule {
public:
    static constexpr KeepRule ExactlyOnce() { return KeepRule(Kind::ExactlyOnce); }

    // The counter counts each address up to this and no further: beyond it
    // the rule's verdict never changes, so the counter may forget where such
    // an address first appeared (exactly once: once, or more than once).
    constexpr std::uint32_t CountLimit() const { return 2; }

    // `count` is exact below CountLimit() and means "at least" at it.
    constexpr bool Keeps(std::uint32_t count) const { return count == 1; }

    constexpr bool operator==(const KeepRule&) const = default;

private:
    enum class Kind { ExactlyOnce };
    constexpr explicit KeepRule(Kind kind) : m_kind(kind) {}
    Kind m_kind;
};

} // namespace core
