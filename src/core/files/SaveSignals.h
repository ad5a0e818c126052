// A save and the signals that end the program: a named temporary file is
// registered here so that a handler can remove it, and the steps that must
// not be cut short hold the signals back. The public set-up and the handlers'
// removal are declared in AtomicFile.h.
#pragma once

#include <csignal>
#include <cstddef>
#include <string>

namespace core::detail {

// The longest temporary name RegisterTemporary takes.
inline constexpr std::size_t kMaxRegisteredNameLength = 31;

// The named temporary file of the save in progress, in the folder `folder`
// (a descriptor), for the handlers to remove; one at a time.
void RegisterTemporary(int folder, const std::string& name);
void UnregisterTemporary();

// Every signal that ends the program and can wait (all but the faults the
// program causes itself) held back on this thread, and only noted by the
// handlers on any other; the first one noted is raised again at the end of
// the scope.
class HeldSignals {
public:
    HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
    ~HeldSignals();

private:
    sigset_t m_previous;
};

} // namespace core::detail
