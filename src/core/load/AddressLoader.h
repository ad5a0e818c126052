// The one address loader of the program: reads one or several logs (a path or
// an open descriptor each), finds every strict-pattern address on the workers,
// and keeps the addresses that occur exactly once across all of them, in order
// of first appearance. The window and the command line both call it. Memory
// grows with the distinct addresses, never with the size of the logs. Throws
// core::Error with the loader's messages, std::bad_alloc as the out-of-memory
// message's cause, and LoadCancelled when the control stopped the load.
// Where a log is cut into chunks, and why that gives the scan of the whole
// text: core/load/ChunkReader.h.
#pragma once

#include "core/scan/AddressKey.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// One input of a load: a file by its path (the system's bytes, opened as
// given), a descriptor that is already open (standard input, say), or bytes
// that arrive in pieces (decompressed data, say), each of the last two with
// the name that stands for it in messages.
struct LoadSource {
    // Reads up to `capacity` bytes into `buffer` and returns how many; 0 only
    // at the end. Throws core::Error with the message for a failed read.
    using ByteSource = std::function<std::size_t(char* buffer, std::size_t capacity)>;

    std::filesystem::path path; // used when fd < 0 and read is empty
    int fd = -1;
    ByteSource read;
    std::u16string name; // for a descriptor or a stream: the name in messages

    static LoadSource File(std::filesystem::path path);
    static LoadSource Descriptor(int fd, std::u16string name);
    static LoadSource Stream(ByteSource read, std::u16string name);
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
    // Called before each worker thread is started. Tests throw a
    // std::system_error from it to stand for a system that refuses threads;
    // the load then runs on the threads it has, down to the calling one.
    std::function<void()> beforeThreadStart;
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
