#include "core/load/AddressSpaceLimit.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(AddressSpaceLimit, ArenasAndStacksShrinkWithTheLimitButNeverGrow)
{
    const struct {
        const char* name;
        std::uint64_t limit;
        std::size_t defaultStack;
        bool arenasChosen;
        std::size_t wantArenas;
        std::size_t wantStack;
    } cases[] = {
        // 1 GB on 15 CPUs failed a load that needs 47 MB (issue 24).
        {"one_gigabyte", 1000 * 1000 * 1000, 8 * kMiB, false, 1, kMiB},
        {"tight", 64 * kMiB, 8 * kMiB, false, 1, kMiB},
        {"a_further_arena_per_gibibyte", 1024 * kMiB, 8 * kMiB, false, 2, kMiB},
        {"generous", 16 * 1024 * kMiB, 8 * kMiB, false, 17, kMiB},
        {"the_users_arenas_stay", 64 * kMiB, 8 * kMiB, true, 0, kMiB},
        {"a_smaller_stack_stays", 64 * kMiB, 256 << 10, false, 1, 0},
        {"a_stack_of_one_mebibyte_stays", 64 * kMiB, kMiB, false, 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const core::AddressSpacePlan plan =
            core::PlanAddressSpace(c.limit, c.defaultStack, c.arenasChosen);
        EXPECT_EQ(plan.arenas, c.wantArenas);
        EXPECT_EQ(plan.threadStack, c.wantStack);
    }
}

} // namespace
