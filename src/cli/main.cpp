#include "cli/CommandLine.h"
#include "cli/Run.h"
#include "core/AtomicFile.h"

#include <csignal>
#include <iostream>
#include <new>

int main(int argc, char** argv)
{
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
