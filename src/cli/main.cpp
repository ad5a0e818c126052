#include "cli/CommandLine.h"
#include "cli/Run.h"
#include "core/files/AtomicFile.h"
#include "core/load/AddressSpaceLimit.h"

#include <csignal>
#include <iostream>
#include <new>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

int main(int argc, char** argv)
{
    // Under `ulimit -v`, arenas and thread stacks sized to the limit, before
    // the first thread starts.
    core::FitToAddressSpaceLimit();
#if defined(__GLIBC__)
    // One load, then the process ends: blocks it frees are better kept for
    // the next use than given back. Each block the allocator maps and unmaps
    // on its own stops every thread of the load for a flush of each CPU's
    // TLB; on a 1 GiB log that was a sixth of the time. The exactly-once
    // filter's large tables are mapped on their own, so what is kept stays
    // small (a few MiB more at the peak of a 16 M address list).
    ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
#endif
    // A closed pipe must surface as EPIPE, so a failed write is never success.
    std::signal(SIGPIPE, SIG_IGN);
    // A file-size limit fails a write like a full disk; an interrupt during a
    // save takes its temporary file along.
    core::InstallSaveSignalHandlers();
    try {
        return cli::Run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::cerr << cli::kProgramName << ": out of memory\n";
        return cli::kExitError;
    }
}
