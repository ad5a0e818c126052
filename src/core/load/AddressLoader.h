// The loading stage of the pipeline (core/pipeline/LoadList.h): reads one or
// several logs (a path, an open descriptor or a stream each), finds every
// strict-pattern address on the workers, and counts them. Memory grows with
// the distinct addresses, never with the size of the logs. Throws core::Error
// with the loader's messages and std::bad_alloc as the out-of-memory
// message's cause; a stop is the Outcome it returns.
// Where a log is cut into chunks, and why that gives the scan of the whole
// text: core/load/ChunkReader.h.
#pragma once

#include "core/count/AddressCounter.h"
#include "core/load/ByteSource.h"
#include "core/load/LoadControl.h"
#include "core/scan/AddressFamily.h"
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
// the name that stands for it in messages. A path is opened only when its
// turn comes, a bounded number at once; every path is looked at before
// anything is read, so that a name that cannot be opened fails the load
// before any work.
struct LoadSource {
    using ByteSource = core::ByteSource;

    std::filesystem::path path; // used when fd < 0 and read is empty
    // The path may name a stream too (core/load/InputFile.h): a FIFO, a
    // socket, /dev/stdin or /proc/self/fd/N; otherwise only a regular file is
    // read.
    bool streamsToo = false;
    int fd = -1;
    ByteSource read;
    std::u16string name; // for a descriptor or a stream: the name in messages

    static LoadSource File(std::filesystem::path path);
    // A path as the command line takes it: a regular file or a stream.
    static LoadSource Input(std::filesystem::path path);
    static LoadSource Descriptor(int fd, std::u16string name);
    static LoadSource Stream(ByteSource read, std::u16string name);
};

struct LoadSettings {
    // Bytes per chunk; a chunk grows beyond this only inside a run of digits
    // and full stops, which is read in order as a stream.
    std::size_t chunkSize = std::size_t{1} << 18;
    unsigned threads = 0; // 0: as many as the process may run on
    // Test seam: called before each worker thread is started. Tests throw a
    // std::system_error from it to stand for a system that refuses threads;
    // the load then runs on the threads it has, down to the calling one.
    std::function<void()> beforeThreadStart;
    // The address families looked for; IPv4 alone unless IPv6 is asked for.
    AddressFamilies families = AddressFamilies::Ipv4;
};

// The threads a load with these settings runs on.
unsigned LoadThreads(const LoadSettings& settings);

// Every address of all sources together into `counter`, numbered in order of
// appearance (source by source, in the order given). Stopped: the counter
// holds part of them.
Outcome CountAddresses(const std::vector<LoadSource>& sources, AddressCounter& counter,
                       LoadControl* control = nullptr, const LoadSettings& settings = {});

// The list's text as the memo holds it after a load: every address followed
// by CR LF.
std::u16string AddressListText(const std::vector<AddressKey>& list);

} // namespace core
