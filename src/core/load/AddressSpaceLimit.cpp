#include "core/load/AddressSpaceLimit.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>

#if defined(__GLIBC__)
#include <malloc.h>
#include <pthread.h>
#endif

namespace core {

namespace {

// glibc's HEAP_MAX_SIZE on 64-bit systems: what each arena but the first
// reserves, whatever it then holds.
constexpr std::uint64_t kArenaReserve = std::uint64_t{64} << 20;

// Arenas beyond the first take at most this share of the limit (a sixteenth),
// so that any limit a little above what a load needs passes. One arena for
// all threads made a load of 1 GiB on 15 CPUs a fifth slower, two arenas
// less than a tenth; a limit of 16 GiB allows 17.
constexpr std::uint64_t kArenaShare = 16;

// A thread's stack under a limit, as large as Windows gives every thread.
// Every test of the debug build passes with 64 KiB, and the release build
// loads a 1 GiB log and its gzip copy with 16 KiB.
constexpr std::size_t kLimitedThreadStack = std::size_t{1} << 20;

bool ArenasChosenByUser()
{
    if (std::getenv("MALLOC_ARENA_MAX") != nullptr) {
        return true;
    }
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    return tunables != nullptr && std::strstr(tunables, "glibc.malloc.arena_max") != nullptr;
}

} // namespace

AddressSpacePlan PlanAddressSpace(std::uint64_t limit, std::size_t defaultStack, bool arenasChosen)
{
    AddressSpacePlan plan;
    if (!arenasChosen) {
        plan.arenas = static_cast<std::size_t>(1 + limit / kArenaShare / kArenaReserve);
    }
    if (defaultStack > kLimitedThreadStack) {
        plan.threadStack = kLimitedThreadStack;
    }
    return plan;
}

void FitToAddressSpaceLimit()
{
#if defined(__GLIBC__)
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return;
    }
    pthread_attr_t attributes;
    if (::pthread_getattr_default_np(&attributes) != 0) {
        return;
    }
    std::size_t defaultStack = 0;
    ::pthread_attr_getstacksize(&attributes, &defaultStack);
    const AddressSpacePlan plan =
        PlanAddressSpace(limit.rlim_cur, defaultStack, ArenasChosenByUser());
    if (plan.arenas > 0) {
        ::mallopt(M_ARENA_MAX, static_cast<int>(std::min<std::size_t>(plan.arenas, 1 << 20)));
    }
    if (plan.threadStack > 0 && ::pthread_attr_setstacksize(&attributes, plan.threadStack) == 0) {
        ::pthread_setattr_default_np(&attributes);
    }
    ::pthread_attr_destroy(&attributes);
#endif
}

} // namespace core
