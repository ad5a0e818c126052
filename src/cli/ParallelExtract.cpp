#include "cli/ParallelExtract.h"

#include "core/AddressScanner.h"
#include "core/TextDecoder.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cli {

namespace {

enum class Encoding { Ansi, Utf8, Utf16Le, Utf16Be };

// The mark table of the loader. Only needed to know how to decode a chunk
// from the middle of the file; the first chunk goes through the loader's
// decoder whole, mark and all.
Encoding EncodingOf(std::string_view head)
{
    if (head.substr(0, 3) == "\xEF\xBB\xBF") {
        return Encoding::Utf8;
    }
    if (head.substr(0, 2) == "\xFF\xFE") {
        return Encoding::Utf16Le;
    }
    if (head.substr(0, 2) == "\xFE\xFF") {
        return Encoding::Utf16Be;
    }
    return Encoding::Ansi;
}

std::size_t MarkSize(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return 3;
    case Encoding::Utf16Le:
    case Encoding::Utf16Be:
        return 2;
    case Encoding::Ansi:
        break;
    }
    return 0;
}

std::size_t UnitSize(Encoding encoding)
{
    return encoding == Encoding::Utf16Le || encoding == Encoding::Utf16Be ? 2 : 1;
}

// Fed to a fresh decoder before a chunk from the middle of the file, so that
// it decodes the chunk as the file's encoding: the decoder cannot be told an
// encoding, but it reads a mark. ANSI needs none, since every chunk after the
// first begins with an ASCII unit, which no mark begins with.
std::string_view ContinuationPrefix(Encoding encoding)
{
    switch (encoding) {
    case Encoding::Utf8:
        return "\xEF\xBB\xBF";
    case Encoding::Utf16Le:
        return "\xFF\xFE";
    case Encoding::Utf16Be:
        return "\xFE\xFF";
    case Encoding::Ansi:
        break;
    }
    return {};
}

// One code unit of the file at byte offset `at` (wide units are two bytes).
unsigned UnitAt(std::string_view bytes, std::size_t at, Encoding encoding)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    switch (encoding) {
    case Encoding::Utf16Le:
        return byte(at) | (unsigned{byte(at + 1)} << 8);
    case Encoding::Utf16Be:
        return (unsigned{byte(at)} << 8) | byte(at + 1);
    case Encoding::Ansi:
    case Encoding::Utf8:
        break;
    }
    return byte(at);
}

// An ASCII unit is never part of a UTF-8 sequence or a surrogate pair.
bool AllowsCut(unsigned unit)
{
    return unit < 0x80 && (unit < '0' || unit > '9');
}

// Whether a chunk may begin with the unit at byte `at`; the unit before it
// must be in `bytes` too.
bool IsCut(std::string_view bytes, std::size_t at, Encoding encoding)
{
    return AllowsCut(UnitAt(bytes, at, encoding)) &&
           AllowsCut(UnitAt(bytes, at - UnitSize(encoding), encoding));
}

bool HasNul(std::string_view bytes, std::size_t origin, Encoding encoding)
{
    if (UnitSize(encoding) == 1) {
        return bytes.find('\0', origin) != std::string_view::npos;
    }
    for (std::size_t at = origin; at + 2 <= bytes.size(); at += 2) {
        if (UnitAt(bytes, at, encoding) == 0) {
            return true;
        }
    }
    return false;
}

unsigned ThreadCount(const ExtractSettings& settings)
{
    return settings.threads != 0 ? settings.threads
                                 : std::max(1u, std::thread::hardware_concurrency());
}

// What one worker keeps from chunk to chunk, so that nothing is allocated
// per chunk once the buffers have grown.
struct Scanner {
    core::AddressMatcher matcher{core::AddressPattern::Strict};
    std::string bytes;
    std::u16string text;
    std::vector<AddressKey> keys;

    // Decodes one chunk as the file's encoding and packs its matches into
    // `keys`. Throws as the decoder does.
    void Scan(std::string_view prefix, std::string_view chunk)
    {
        text.clear();
        keys.clear();
        core::TextStreamDecoder decoder;
        decoder.Feed(prefix, text);
        decoder.Feed(chunk, text);
        decoder.Finish(text);
        matcher.Scan(text, 0, false, [&](const core::AddressMatch& match) {
            keys.push_back(PackAddress(match.text));
        });
    }
};

// --- Reading at offsets ------------------------------------------------------

// Chunk k runs from the first cut at or after unit k * chunkUnits to the first
// cut at or after unit (k + 1) * chunkUnits, so every worker finds the bounds
// of its chunks by itself and neighbouring chunks meet exactly.
class OffsetReader {
public:
    OffsetReader(int fd, std::uint64_t base, std::uint64_t size, Encoding encoding,
                 std::size_t chunkSize)
        : m_fd(fd), m_base(base), m_size(size), m_encoding(encoding), m_unit(UnitSize(encoding)),
          m_origin(MarkSize(encoding)), m_units((size - m_origin) / m_unit),
          m_chunkUnits(std::max<std::size_t>(chunkSize / m_unit, 1))
    {
    }

    std::uint64_t ChunkCount() const { return (m_units + m_chunkUnits - 1) / m_chunkUnits; }

    // False when the file must be read as a stream after all.
    bool ScanChunk(std::uint64_t k, Scanner& scanner, ChunkSink& sink) const
    {
        for (std::uint64_t slack = kFirstSlack; slack <= kMaxSlack; slack *= 2) {
            const std::uint64_t low = k == 0 ? 0 : k * m_chunkUnits - 1;
            const std::uint64_t high = std::min(m_units, (k + 1) * m_chunkUnits + slack);
            const std::uint64_t lowByte = k == 0 ? 0 : ByteOf(low);
            const std::uint64_t highByte = high == m_units ? m_size : ByteOf(high);
            if (!Read(lowByte, highByte, scanner.bytes)) {
                return false;
            }
            const std::string_view window = scanner.bytes;
            const auto at = [&](std::uint64_t unit) {
                return static_cast<std::size_t>(ByteOf(unit) - lowByte);
            };
            const auto firstCut = [&](std::uint64_t from) -> std::optional<std::uint64_t> {
                for (std::uint64_t u = std::max<std::uint64_t>(from, 1); u < high; ++u) {
                    if (IsCut(window, at(u), m_encoding)) {
                        return u;
                    }
                }
                if (high == m_units) {
                    return m_units;
                }
                return std::nullopt;
            };
            const std::optional<std::uint64_t> begin =
                k == 0 ? std::optional<std::uint64_t>(0) : firstCut(k * m_chunkUnits);
            const std::optional<std::uint64_t> end = begin && *begin >= (k + 1) * m_chunkUnits
                                                         ? begin
                                                         : firstCut((k + 1) * m_chunkUnits);
            if (!begin || !end) {
                continue; // a stretch without a cut: look further
            }
            // The last chunk takes an odd byte at the end of a UTF-16 file.
            const auto offset = [&](std::uint64_t unit) {
                return unit == m_units ? window.size() : unit == 0 ? 0 : at(unit);
            };
            const std::size_t from = offset(*begin);
            const std::size_t to = offset(*end);
            if (from == to) {
                return true;
            }
            const std::string_view chunk = window.substr(from, to - from);
            if (HasNul(chunk, k == 0 ? m_origin : 0, m_encoding)) {
                return false;
            }
            try {
                scanner.Scan(k == 0 ? std::string_view() : ContinuationPrefix(m_encoding), chunk);
            } catch (const std::exception&) {
                return false; // the stream gives the error as the loader does
            }
            sink.AddChunk(k, scanner.keys);
            return true;
        }
        return false;
    }

private:
    // How far past its nominal end a chunk looks for a cut, at first and at most.
    static constexpr std::uint64_t kFirstSlack = 256;
    static constexpr std::uint64_t kMaxSlack = std::uint64_t{1} << 20;

    std::uint64_t ByteOf(std::uint64_t unit) const { return m_origin + unit * m_unit; }

    bool Read(std::uint64_t from, std::uint64_t to, std::string& out) const
    {
        out.resize(static_cast<std::size_t>(to - from));
        std::size_t done = 0;
        while (done < out.size()) {
            const ssize_t got = ::pread(m_fd, out.data() + done, out.size() - done,
                                        static_cast<off_t>(m_base + from + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false; // an error, or the file has shrunk
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    int m_fd;
    std::uint64_t m_base;
    std::uint64_t m_size;
    Encoding m_encoding;
    std::size_t m_unit;
    std::size_t m_origin;
    std::uint64_t m_units;
    std::uint64_t m_chunkUnits;
};

bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// False when the file is no regular file, too small to be worth threads, or
// met something unusual; the sink then holds nothing.
bool ExtractAtOffsets(int fd, ChunkSink& sink, const ExtractSettings& settings)
{
    struct stat before {};
    const off_t base = ::lseek(fd, 0, SEEK_CUR);
    if (base < 0 || ::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode) ||
        before.st_size < base) {
        return false;
    }
    const auto size = static_cast<std::uint64_t>(before.st_size - base);
    if (size < 2 * settings.chunkSize + 4) {
        return false;
    }
    char head[3];
    if (::pread(fd, head, sizeof head, base) != static_cast<ssize_t>(sizeof head)) {
        return false;
    }
    const OffsetReader reader(fd, static_cast<std::uint64_t>(base), size,
                              EncodingOf(std::string_view(head, sizeof head)), settings.chunkSize);

    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> failed{false};
    const auto work = [&] {
        try {
            Scanner scanner;
            for (;;) {
                const std::uint64_t k = next.fetch_add(1);
                if (k >= reader.ChunkCount() || failed.load()) {
                    return;
                }
                if (!reader.ScanChunk(k, scanner, sink)) {
                    failed = true;
                    return;
                }
            }
        } catch (const std::exception&) {
            failed = true; // out of memory: the stream will say so
        }
    };
    std::vector<std::thread> workers;
    const auto count =
        static_cast<unsigned>(std::min<std::uint64_t>(ThreadCount(settings), reader.ChunkCount()));
    for (unsigned i = 0; i < count; ++i) {
        workers.emplace_back(work);
    }
    for (auto& worker : workers) {
        worker.join();
    }

    struct stat after {};
    if (failed || ::fstat(fd, &after) != 0 || !SameFile(before, after)) {
        sink.Clear();
        return false;
    }
    return true;
}

// --- Reading a stream --------------------------------------------------------

struct Job {
    std::uint64_t index = 0;
    std::string bytes;
    std::string_view prefix;
    bool scan = true; // false behind the text's end: only checked for ill-formed UTF-8
    std::exception_ptr error;
    bool finished = false;
};

} // namespace

struct ParallelAddressExtractor::State {
    ChunkSink* sink = nullptr;
    ExtractSettings settings;
    unsigned threadCount = 1;

    // Reader side, only touched by the calling thread.
    std::string buffer;          // bytes not yet given to a chunk
    std::size_t unitOrigin = 0;  // where whole units start in `buffer`
    std::size_t noCutBefore = 0; // cut positions below this were searched in vain
    bool first = true;           // the next chunk begins the file
    std::uint64_t nextIndex = 0;
    Encoding encoding = Encoding::Ansi;
    bool textEnded = false; // a chunk with a NUL has been handed out
    bool finished = false;

    std::mutex mutex;
    std::condition_variable workAvailable;
    std::condition_variable jobFinished;
    std::deque<Job*> queue;                // waiting for a worker
    std::deque<std::unique_ptr<Job>> jobs; // handed out, in file order
    bool stopping = false;
    std::vector<std::thread> workers;

    void Run(Job& job, Scanner& scanner)
    {
        try {
            scanner.Scan(job.prefix, job.bytes);
            if (job.scan) {
                sink->AddChunk(job.index, scanner.keys);
            }
        } catch (...) {
            job.error = std::current_exception();
        }
        job.bytes = std::string();
    }

    void WorkerLoop()
    {
        Scanner scanner;
        for (;;) {
            Job* job = nullptr;
            {
                std::unique_lock lock(mutex);
                workAvailable.wait(lock, [&] { return stopping || !queue.empty(); });
                if (stopping) {
                    return;
                }
                job = queue.front();
                queue.pop_front();
            }
            Run(*job, scanner);
            {
                std::lock_guard lock(mutex);
                job->finished = true;
            }
            jobFinished.notify_all();
        }
    }

    void StopWorkers()
    {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            queue.clear();
        }
        workAvailable.notify_all();
        for (auto& worker : workers) {
            worker.join();
        }
        workers.clear();
    }

    // The last byte offset at which `buffer` may be cut, or 0 for none.
    std::size_t FindCut()
    {
        const std::size_t unit = UnitSize(encoding);
        if (buffer.size() < unitOrigin + 2 * unit) {
            return 0;
        }
        const std::size_t units = (buffer.size() - unitOrigin) / unit;
        const std::size_t lowest = std::max<std::size_t>(1, noCutBefore);
        for (std::size_t u = units - 1; u >= lowest; --u) {
            const std::size_t at = unitOrigin + u * unit;
            if (IsCut(buffer, at, encoding)) {
                return at;
            }
        }
        noCutBefore = units;
        return 0;
    }

    void Submit(std::size_t cut)
    {
        auto job = std::make_unique<Job>();
        job->index = nextIndex++;
        job->prefix = first ? std::string_view() : ContinuationPrefix(encoding);
        job->scan = !textEnded;
        if (cut == buffer.size()) {
            job->bytes = std::move(buffer);
            buffer.clear();
        } else {
            job->bytes.assign(buffer, 0, cut);
            buffer.erase(0, cut);
        }
        if (!textEnded && HasNul(job->bytes, unitOrigin, encoding)) {
            textEnded = true;
        }
        first = false;
        unitOrigin = 0;
        noCutBefore = 0;

        if (workers.empty()) {
            workers.reserve(threadCount);
            for (unsigned i = 0; i < threadCount; ++i) {
                workers.emplace_back([this] { WorkerLoop(); });
            }
        }
        const std::size_t limit = 2 * std::size_t{threadCount} + 2;
        while (jobs.size() >= limit) {
            RetireOldest(true);
        }
        {
            std::lock_guard lock(mutex);
            queue.push_back(job.get());
            jobs.push_back(std::move(job));
        }
        workAvailable.notify_one();
    }

    // Retires the oldest job once it is finished, raising its error: errors
    // surface in file order, as the loader meets them. Waits for the job when
    // `wait` is set. Returns whether a job was retired.
    bool RetireOldest(bool wait)
    {
        std::unique_ptr<Job> job;
        {
            std::unique_lock lock(mutex);
            if (jobs.empty()) {
                return false;
            }
            if (wait) {
                jobFinished.wait(lock, [&] { return jobs.front()->finished; });
            } else if (!jobs.front()->finished) {
                return false;
            }
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        if (job->error) {
            std::rethrow_exception(job->error);
        }
        return true;
    }

    void CutChunks()
    {
        while (buffer.size() >= settings.chunkSize) {
            if (first) {
                encoding = EncodingOf(buffer);
                unitOrigin = MarkSize(encoding);
            }
            const std::size_t cut = FindCut();
            if (cut == 0) {
                return;
            }
            Submit(cut);
        }
    }

    bool Done() const { return textEnded && encoding != Encoding::Utf8; }
};

ParallelAddressExtractor::ParallelAddressExtractor(ChunkSink& sink, ExtractSettings settings)
    : m_state(std::make_unique<State>())
{
    // Below four bytes the first chunk could not hold a whole mark and a unit.
    settings.chunkSize = std::max<std::size_t>(settings.chunkSize, 4);
    m_state->sink = &sink;
    m_state->settings = settings;
    m_state->threadCount = ThreadCount(settings);
}

ParallelAddressExtractor::~ParallelAddressExtractor()
{
    m_state->StopWorkers();
}

void ParallelAddressExtractor::Feed(std::string_view bytes)
{
    State& s = *m_state;
    if (s.Done() || s.finished) {
        return;
    }
    s.buffer.append(bytes);
    s.CutChunks();
    while (s.RetireOldest(false)) {
    }
}

bool ParallelAddressExtractor::Done() const
{
    return m_state->Done();
}

void ParallelAddressExtractor::Finish()
{
    State& s = *m_state;
    if (s.finished) {
        return;
    }
    s.finished = true;
    if (!s.buffer.empty() && !s.Done()) {
        if (s.first) {
            // The whole file is one chunk: no thread is worth starting.
            Job job;
            job.bytes = std::move(s.buffer);
            Scanner scanner;
            s.Run(job, scanner);
            if (job.error) {
                std::rethrow_exception(job.error);
            }
            return;
        }
        s.Submit(s.buffer.size());
    }
    while (s.RetireOldest(true)) {
    }
}

ReadPath ExtractAddresses(int fd, std::u16string_view name, ChunkSink& sink,
                          ExtractSettings settings)
{
    settings.chunkSize = std::max<std::size_t>(settings.chunkSize, 4);
    if (ExtractAtOffsets(fd, sink, settings)) {
        return ReadPath::Offsets;
    }
    ParallelAddressExtractor extractor(sink, settings);
    core::ReadInPieces(fd, name, settings.chunkSize, [&](std::string_view bytes) {
        extractor.Feed(bytes);
        return !extractor.Done();
    });
    extractor.Finish();
    return ReadPath::Stream;
}

} // namespace cli
