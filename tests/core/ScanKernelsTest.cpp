#include "core/scan/ScanKernels.h"

#include "Loads.h"
#include "TempDir.h"
#include "core/Error.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

using core::ByteScanLevel;

// The names of the levels this processor runs, as the message lists them.
std::string RunnableNames()
{
    switch (core::BestByteScanLevel()) {
    case ByteScanLevel::Avx2:
        return "scalar, sse2 or avx2";
    case ByteScanLevel::Sse2:
        return "scalar or sse2";
    case ByteScanLevel::Scalar:
        break;
    }
    return "scalar";
}

TEST(ScanKernels, LevelsByTheirNames)
{
    const ByteScanLevel best = core::BestByteScanLevel();
    struct Named {
        const char* value;
        ByteScanLevel level;
    };
    const Named kNamed[] = {{"scalar", ByteScanLevel::Scalar},
                            {"sse2", ByteScanLevel::Sse2},
                            {"avx2", ByteScanLevel::Avx2},
                            {"", best}}; // set but empty, as unset
    for (const Named& named : kNamed) {
        SCOPED_TRACE(named.value);
        if (named.level > best)
            continue; // refused, below
        const core::ScanKernels& table = core::ScanKernelsNamed(named.value);
        EXPECT_EQ(table.level, named.level);
        EXPECT_TRUE(table.name == named.value || *named.value == '\0');
    }
}

// No value quietly means another level: a misspelt one, one of another
// case, one the processor lacks.
TEST(ScanKernels, ValueThatNamesNoLevelIsAnError)
{
    std::vector<std::string> refused = {"fast", "AVX2", "sse2 ", "avx512", "best", "1"};
    if (core::BestByteScanLevel() < ByteScanLevel::Avx2)
        refused.push_back("avx2");
    for (const std::string& value : refused) {
        SCOPED_TRACE(value);
        try {
            core::ScanKernelsNamed(value);
            ADD_FAILURE() << "accepted";
        } catch (const core::Error& error) {
            EXPECT_EQ(std::string(error.what()), "VELMORA_BYTE_SCAN=\"" + value +
                                                     "\" is not a scan level of this processor; "
                                                     "use " +
                                                     RunnableNames() + ".");
        }
    }
}

// The level is chosen once per process, so a fresh one shows the choice: the
// first load fails as a whole with the message, as the front ends show it.
TEST(ScanKernelsDeathTest, UnknownForcedLevelFailsTheFirstLoad)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const testing_support::TempDir dir;
    std::ofstream(dir / "log") << "from 1.2.3.4 at noon\n";
    ::setenv("VELMORA_BYTE_SCAN", "fast", 1);
    // The child runs the whole test again and leaves by _Exit, past the
    // folder's destructor, so it removes its own folder first.
    const auto leave = [&](int code) {
        std::error_code ignored;
        std::filesystem::remove_all(dir.path(), ignored);
        std::_Exit(code);
    };
    EXPECT_EXIT(
        {
            try {
                testing_support::LoadAddressList({core::LoadSource::File(dir / "log")});
            } catch (const core::Error& error) {
                std::fputs(error.what(), stderr);
                leave(1);
            }
            leave(0);
        },
        testing::ExitedWithCode(1),
        "^VELMORA_BYTE_SCAN=\"fast\" is not a scan level of this processor; use scalar");
    ::unsetenv("VELMORA_BYTE_SCAN");
}

} // namespace
