// The vector widths of the byte scan and the UTF-8 check, for tests that run
// their cases at each: a guard forces one for a test's scope.
#pragma once

#include "core/scan/ByteScanner.h"

#include <ostream>

namespace core {
inline void PrintTo(ByteScanLevel level, std::ostream* out)
{
    *out << (level == ByteScanLevel::Avx2   ? "Avx2"
             : level == ByteScanLevel::Sse2 ? "Sse2"
                                            : "Scalar");
}
} // namespace core

namespace scan_levels {

inline constexpr core::ByteScanLevel kLevels[] = {
    core::ByteScanLevel::Scalar, core::ByteScanLevel::Sse2, core::ByteScanLevel::Avx2};

// Forces a level for one test and puts back the one before.
class LevelGuard {
public:
    explicit LevelGuard(core::ByteScanLevel level) : m_old(core::CurrentByteScanLevel())
    {
        m_used = core::SetByteScanLevel(level);
    }
    ~LevelGuard() { core::SetByteScanLevel(m_old); }
    LevelGuard(const LevelGuard&) = delete;
    LevelGuard& operator=(const LevelGuard&) = delete;
    // False when the processor lacks the level, which then was not tested.
    bool Holds(core::ByteScanLevel level) const { return m_used == level; }

private:
    core::ByteScanLevel m_old;
    core::ByteScanLevel m_used;
};

} // namespace scan_levels
