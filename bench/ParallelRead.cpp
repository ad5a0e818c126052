// The floor for reading a file on many threads: THREADS threads pread the
// file's 1 MiB pieces, taken in turn, into a buffer each reuses, and do
// nothing else with them. What the loader on all CPUs is measured against.
//
//   parallel_read FILE [THREADS]    default: every CPU the process may use
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: parallel_read FILE [THREADS]\n");
        return 2;
    }
    const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    cpu_set_t cpus;
    CPU_ZERO(&cpus);
    const int usable = ::sched_getaffinity(0, sizeof cpus, &cpus) == 0 ? CPU_COUNT(&cpus) : 1;
    const int threads = argc == 3 ? std::max(1, std::atoi(argv[2])) : usable;
    constexpr std::size_t kPiece = std::size_t{1} << 20;
    const auto size = static_cast<std::size_t>(st.st_size);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        const auto buffer = std::make_unique<char[]>(kPiece);
        for (std::size_t at; (at = next.fetch_add(kPiece)) < size;) {
            const std::size_t want = std::min(kPiece, size - at);
            if (::pread(fd, buffer.get(), want, static_cast<off_t>(at)) !=
                static_cast<ssize_t>(want)) {
                failed = true;
                return;
            }
        }
    };
    std::vector<std::thread> pool;
    for (int i = 1; i < threads; ++i) {
        pool.emplace_back(work);
    }
    work();
    for (std::thread& thread : pool) {
        thread.join();
    }
    ::close(fd);
    if (failed) {
        std::fprintf(stderr, "%s: read failed\n", argv[1]);
        return 1;
    }
    return 0;
}
