// The one address loader of the program: reads one or several logs (a path or
// an open descriptor each), finds every strict-pattern address on the workers,
// and keeps the addresses that occur exactly once across all of them, in order
// of first appearance. The window and the command line both call it. Memory
// grows with the distinct addresses, never with the size of the logs. Throws
// core::Error with the loader's messages, std::bad_alloc as the out-of-memory
// message's cause, and LoadCancelled when the control stopped the load.
#pragma once

#include "core/AddressKey.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// One input of a load: a file by its path, or a descriptor that is already
// open (standard input, say) with the name that stands for it in messages.
struct LoadSource {
    std::filesystem::path path; // used when fd < 0
    int fd = -1;
    std::u16string name; // for a descriptor: the name in messages

    static LoadSource File(std::filesystem::path path);
    static LoadSource Descriptor(int fd, std::u16string name);
};

// What the caller sees of a running load. Called from the workers, so both
// must be cheap and safe to call from several threads at once.
class LoadControl {
  public:
    virtual ~LoadControl() = default;
    // Bytes read of all sources so far, of `total` (the sum of the regular
    // files' sizes; 0 while nothing of the total is known, as for a pipe).
    // `done` never decreases during a load and ends at `total` for files.
    virtual void Progress(std::uint64_t done, std::uint64_t total) = 0;
    // Polled between chunks; once true, the load ends with LoadCancelled soon.
    virtual bool Stopped() = 0;
};

// A control for callers that only want to stop a load from another thread.
class StopFlag : public LoadControl {
  public:
    void Progress(std::uint64_t, std::uint64_t) override {}
    bool Stopped() override { return m_stop.load(std::memory_order_relaxed); }
    void Stop() { m_stop.store(true, std::memory_order_relaxed); }

  private:
    std::atomic<bool> m_stop{false};
};

class LoadCancelled : public std::exception {
  public:
    const char* what() const noexcept override { return "load cancelled"; }
};

struct LoadSettings {
    // Bytes per chunk; a chunk grows beyond this only inside a run of digits
    // and full stops, which is read in order as a stream.
    std::size_t chunkSize = std::size_t{1} << 18;
    unsigned threads = 0; // 0: as many as the process may run on
};

// The addresses that occur exactly once in all sources together, in order of
// first appearance (source by source, in the order given).
std::vector<AddressKey> LoadAddressList(const std::vector<LoadSource>& sources,
                                        LoadControl* control = nullptr,
                                        const LoadSettings& settings = {});

// The list's text as the memo holds it after a load: every address followed
// by CR LF.
std::u16string AddressListText(const std::vector<AddressKey>& list);

} // namespace core
