// Fitting the allocator and the threads to an address-space limit
// (RLIMIT_AS: `ulimit -v`, `prlimit --as`). glibc reserves 64 MiB of address
// space for each further malloc arena (one a thread, up to eight a CPU) and a
// thread's stack is as large as RLIMIT_STACK (8 MiB), so a load on 15 CPUs
// took almost 1 GiB of address space for 47 MB of memory. Nothing here throws.
#pragma once

#include <cstddef>
#include <cstdint>

namespace core {

struct AddressSpacePlan {
    std::size_t arenas = 0;      // for M_ARENA_MAX; 0 leaves the allocator's own
    std::size_t threadStack = 0; // bytes for each new thread; 0 leaves the default
};

// What a process under a limit of `limit` bytes sets, where new threads would
// get stacks of `defaultStack` bytes. `arenasChosen` is true where the user
// set the number of arenas (MALLOC_ARENA_MAX, GLIBC_TUNABLES): that stays.
AddressSpacePlan PlanAddressSpace(std::uint64_t limit, std::size_t defaultStack, bool arenasChosen);

// Applies the plan for the process's limit; nothing without a limit. Called
// first thing in main, before any thread starts, since a thread keeps the
// stack it was started with.
void FitToAddressSpaceLimit();

} // namespace core
