#include "core/load/ChunkReader.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/scan/AddressScanner.h"
#include "core/scan/ByteScanner.h"
#include "core/text/TextDecoder.h"
#include "core/text/TextFile.h"
#include "core/text/Utf8Check.h"
#include "parallel/Workers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core::detail {

// --- Progress ----------------------------------------------------------------

void LoadProgress::Add(std::uint64_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_source += bytes;
    Report();
}

void LoadProgress::Reach(std::uint64_t position)
{
    std::lock_guard lock(m_mutex);
    m_source = std::max(m_source, position);
    Report();
}

void LoadProgress::EndSource(std::uint64_t size)
{
    std::lock_guard lock(m_mutex);
    m_source = std::max(m_source, size);
    Report();
    m_before += m_source;
    m_source = 0;
}

void LoadProgress::Report()
{
    // Called under the lock, so the control sees the figures in order.
    const std::uint64_t done = m_before + m_source;
    if (m_control != nullptr && done > m_reported) {
        m_reported = done;
        m_control->Progress(done, m_total);
    }
}

namespace {

// --- Units and cuts ----------------------------------------------------------

constexpr bool IsHighSurrogate(unsigned unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

// One code unit at byte `at` (wide units are two bytes).
unsigned UnitAt(const char* bytes, std::size_t at, TextEncoding encoding)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    switch (encoding) {
    case TextEncoding::Utf16Le:
        return byte(at) | (unsigned{byte(at + 1)} << 8);
    case TextEncoding::Utf16Be:
        return (unsigned{byte(at)} << 8) | byte(at + 1);
    case TextEncoding::Ansi:
    case TextEncoding::Utf8:
        break;
    }
    return byte(at);
}

// The cut rule: a chunk may end after `before` and the next begin with
// `after` (see the header).
bool IsCut(unsigned before, unsigned after, TextEncoding encoding)
{
    if (before == '.' || (before >= '0' && before <= '9')) {
        return false;
    }
    switch (encoding) {
    case TextEncoding::Utf8:
        return (after & 0xC0) != 0x80;
    case TextEncoding::Utf16Le:
    case TextEncoding::Utf16Be:
        return !IsHighSurrogate(before);
    case TextEncoding::Ansi:
        break;
    }
    return true;
}

// The character a chunk's \b sees before its first one. Only whether it is a
// word character matters, and every non-ASCII character is none.
char16_t ContextOf(unsigned unit)
{
    return unit < 0x80 ? static_cast<char16_t>(unit) : u'\uFFFD';
}

bool HasNul(const char* bytes, std::size_t size, TextEncoding encoding)
{
    if (UnitSize(encoding) == 1) {
        return std::memchr(bytes, 0, size) != nullptr;
    }
    for (std::size_t at = 0; at + 2 <= size; at += 2) {
        if (bytes[at] == 0 && bytes[at + 1] == 0) {
            return true;
        }
    }
    return false;
}

// --- Buffers -----------------------------------------------------------------

std::size_t PageSize()
{
    static const std::size_t size = [] {
        const long page = ::sysconf(_SC_PAGESIZE);
        return page > 0 ? static_cast<std::size_t>(page) : std::size_t{4096};
    }();
    return size;
}

constexpr std::uint64_t AlignDown(std::uint64_t value, std::uint64_t alignment)
{
    return value - value % alignment;
}

// Page-aligned memory, so that the kernel copies whole pages into it.
class AlignedBuffer {
public:
    AlignedBuffer() = default;
    // Starts with `capacity` bytes at `memory`, which stay the caller's.
    AlignedBuffer(char* memory, std::size_t capacity)
        : m_data(memory, Free{false}), m_capacity(capacity)
    {
    }

    char* data() { return m_data.get(); }
    const char* data() const { return m_data.get(); }
    std::size_t capacity() const { return m_capacity; }

    // Keeps the first `keep` bytes.
    void Reserve(std::size_t size, std::size_t keep = 0)
    {
        if (size <= m_capacity) {
            return;
        }
        const std::size_t page = PageSize();
        const std::size_t capacity = (size + page - 1) / page * page;
        std::unique_ptr<char, Free> grown(static_cast<char*>(std::aligned_alloc(page, capacity)),
                                          Free{true});
        if (!grown) {
            throw std::bad_alloc();
        }
        if (keep > 0) {
            std::memcpy(grown.get(), m_data.get(), keep);
        }
        m_data = std::move(grown);
        m_capacity = capacity;
    }

private:
    struct Free {
        Free() : owned(true) {}
        explicit Free(bool isOwned) : owned(isOwned) {}
        bool owned;
        void operator()(char* p) const
        {
            if (owned) {
                std::free(p);
            }
        }
    };
    std::unique_ptr<char, Free> m_data;
    std::size_t m_capacity = 0;
};

// --- Scanning one chunk ------------------------------------------------------

// What one worker keeps from chunk to chunk, so that nothing is allocated per
// chunk once the buffers have grown. ANSI and UTF-8 are scanned as bytes
// (ByteScanner.h says why that gives the same matches), with the UTF-8 check
// and the end at a NUL applied here to every byte; UTF-16 is decoded and goes
// through the prefilter and PCRE2.
class ChunkScanner {
public:
    // `scan` false: the text has ended at a NUL before this chunk, which is
    // only checked for ill-formed UTF-8.
    // `keepKeys`: the keys found so far stay, as when the pieces of one chunk
    // are scanned one after another.
    void Begin(TextEncoding encoding, std::optional<char16_t> context, bool scan,
               bool keepKeys = false)
    {
        if (!keepKeys) {
            m_keys.clear();
        }
        m_scan = scan;
        m_bytes = encoding == TextEncoding::Ansi || encoding == TextEncoding::Utf8;
        if (m_bytes) {
            m_checkUtf8 = encoding == TextEncoding::Utf8;
            m_utf8 = Utf8StreamCheck();
            m_ended = false;
            // Only whether it is a word character matters, and no non-ASCII
            // character is one: 0x80 stands for them all.
            m_byteStream.Reset(!context ? kTextStart : *context < 0x80 ? int{*context} : 0x80);
            return;
        }
        m_decoder = TextStreamDecoder(encoding);
        if (!m_wide) {
            m_wide = std::make_unique<WideScan>(); // compiles the pattern: only for UTF-16
        }
        m_wide->stream.Reset();
        if (context && scan) {
            // Not a digit or a full stop, so no match contains it.
            m_wide->stream.Tail().push_back(*context);
        }
    }

    // Throws as the decoder does.
    void Feed(const char* bytes, std::size_t size, bool last)
    {
        if (m_bytes) {
            FeedBytes(std::string_view(bytes, size), last);
            return;
        }
        std::u16string& text = m_scan ? m_wide->stream.Tail() : m_discarded;
        if (!m_scan) {
            m_discarded.clear();
        }
        m_decoder.Feed(std::string_view(bytes, size), text);
        if (last) {
            m_decoder.Finish(text);
        }
        if (m_scan) {
            m_wide->stream.Scan(last, [this](const AddressMatch& match) {
                m_keys.push_back(PackAddress(match.text));
            });
        }
    }

    const std::vector<AddressKey>& Keys() const { return m_keys; }
    bool Ended() const { return m_bytes ? m_ended : m_decoder.Ended(); }

private:
    void FeedBytes(std::string_view piece, bool last)
    {
        // As the decoder: every byte is checked, those behind a NUL too.
        if (m_checkUtf8 && (!m_utf8.Feed(piece) || (last && !m_utf8.Finish()))) {
            throw Error(kNoMappingMessage);
        }
        if (!m_scan || m_ended) {
            return;
        }
        const std::size_t nul = piece.find('\0');
        m_ended = nul != std::string_view::npos;
        m_byteStream.Feed(piece.substr(0, nul), last || m_ended, m_keys);
    }

    struct WideScan {
        AddressMatcher matcher;
        AddressStream stream{matcher};
    };
    std::unique_ptr<WideScan> m_wide;
    TextStreamDecoder m_decoder;
    std::u16string m_discarded;
    StrictByteStream m_byteStream;
    Utf8StreamCheck m_utf8;
    std::vector<AddressKey> m_keys;
    bool m_scan = true;
    bool m_bytes = false;
    bool m_checkUtf8 = false;
    bool m_ended = false; // bytes: a NUL has ended the text
};

// --- Reading at offsets ------------------------------------------------------

// Positions are byte offsets in the file. A chunk is read and scanned in a few
// pieces, one after another, so that a worker's buffer stays small and in the
// cache; piece k runs from the first cut at or after its nominal start
// B(k) = start + k * piece to the first cut at or after B(k + 1), so every
// worker finds the bounds of its pieces by itself and neighbouring pieces
// meet exactly; a piece whose nominal stretch holds no cut is empty, its bytes
// belong to the piece before, which reads on.
class OffsetReader {
public:
    // Ordered by rank: a worker's outcome replaces a lower one. A stream
    // start-over decides ill-formed text anew; a stop ends everything.
    enum class Outcome { Done, IllFormed, Stream, Stopped };

    static constexpr std::uint64_t kPiecesPerChunk = 4;

    OffsetReader(int fd, std::uint64_t base, std::uint64_t end, EncodingMark mark,
                 std::size_t chunkSize)
        : m_fd(fd), m_base(base), m_end(end), m_encoding(mark.encoding),
          m_unit(UnitSize(mark.encoding)), m_start(base + mark.size),
          m_textEnd(m_start + (end - m_start) / m_unit * m_unit),
          m_piece((chunkSize + kPiecesPerChunk * m_unit - 1) / (kPiecesPerChunk * m_unit) * m_unit)
    {
    }

    std::uint64_t ChunkCount() const
    {
        return (PieceCount() + kPiecesPerChunk - 1) / kPiecesPerChunk;
    }

    // What one read of a piece needs at most: from the page of the unit
    // before it to the page boundary after the unit behind it.
    std::size_t ReadSize() const
    {
        return static_cast<std::size_t>(m_piece + m_unit) + 3 * PageSize();
    }

    // Chunk c's pieces, scanned in order, go to the sink as one chunk.
    Outcome ReadChunk(std::uint64_t c, ChunkScanner& scanner, AlignedBuffer& buffer,
                      ChunkSink& sink, std::uint64_t chunkNumber, LoadProgress& progress) const
    {
        const std::uint64_t first = c * kPiecesPerChunk;
        const std::uint64_t last = std::min(first + kPiecesPerChunk, PieceCount());
        std::uint64_t nominalBytes = 0;
        bool scanned = false;
        for (std::uint64_t k = first; k < last; ++k) {
            const Outcome outcome = ReadPiece(k, scanner, buffer, scanned, progress);
            if (outcome != Outcome::Done) {
                return outcome;
            }
            nominalBytes += NominalBytes(k);
        }
        if (scanned) {
            sink.AddChunk(chunkNumber, scanner.Keys());
        }
        progress.Add(nominalBytes);
        return Outcome::Done;
    }

private:
    std::uint64_t PieceCount() const { return (m_textEnd - m_start + m_piece - 1) / m_piece; }

    // The bytes piece k stands for in the progress: the pieces' add up to
    // the source's.
    std::uint64_t NominalBytes(std::uint64_t k) const
    {
        return (k + 1 == PieceCount() ? m_end : Nominal(k + 1)) - (k == 0 ? m_base : Nominal(k));
    }

    // Scans piece k, adding its keys to those of the pieces before it in the
    // chunk when `scanned` says there are any; sets `scanned` when it has.
    Outcome ReadPiece(std::uint64_t k, ChunkScanner& scanner, AlignedBuffer& buffer, bool& scanned,
                      LoadProgress& progress) const
    {
        const std::uint64_t low = Nominal(k);
        const std::uint64_t high = Nominal(k + 1);
        const std::uint64_t contextAt = k == 0 ? m_start : low - m_unit;
        const std::uint64_t readFrom = AlignDown(k == 0 ? m_base : contextAt, PageSize());
        const std::uint64_t readTo = PieceEnd(high);
        if (!Read(readFrom, readTo, buffer)) {
            return Outcome::Stream;
        }
        const char* bytes = buffer.data();
        const auto unit = [&](std::uint64_t at) {
            return UnitAt(bytes, static_cast<std::size_t>(at - readFrom), m_encoding);
        };
        const auto cutAt = [&](std::uint64_t at) {
            return at == m_textEnd || IsCut(unit(at - m_unit), unit(at), m_encoding);
        };

        std::uint64_t begin = m_start;
        if (k > 0) {
            begin = high;
            for (std::uint64_t at = low; at < high; at += m_unit) {
                if (cutAt(at)) {
                    begin = at;
                    break;
                }
            }
        }
        if (begin >= high) {
            return Outcome::Done; // inside a long run: the piece before reads it
        }
        std::optional<char16_t> context;
        if (k > 0) {
            context = ContextOf(unit(begin - m_unit));
        }
        scanner.Begin(m_encoding, context, true, scanned);
        scanned = true;

        std::optional<std::uint64_t> end;
        for (std::uint64_t at = high; at + m_unit <= readTo || at == m_textEnd; at += m_unit) {
            if (cutAt(at)) {
                end = at;
                break;
            }
        }
        try {
            if (end) {
                const std::uint64_t stop = *end == m_textEnd ? m_end : *end;
                scanner.Feed(bytes + (begin - readFrom), static_cast<std::size_t>(stop - begin),
                             true);
            } else {
                scanner.Feed(bytes + (begin - readFrom), static_cast<std::size_t>(readTo - begin),
                             false);
                const Outcome outcome = ReadOn(readFrom, readTo, scanner, buffer, progress);
                if (outcome != Outcome::Done) {
                    return outcome;
                }
            }
        } catch (const Error&) {
            return Outcome::IllFormed;
        }
        if (scanner.Ended()) {
            return Outcome::Stream; // the text ends at a NUL: read in order
        }
        return Outcome::Done;
    }

    std::uint64_t Nominal(std::uint64_t k) const
    {
        return std::min(m_textEnd, m_start + k * m_piece);
    }

    // Where a read that must reach `at` (and the unit there) ends: at the
    // next page boundary that is also a unit boundary, or at the file's end.
    // The cut behind a chunk is almost always within that page's rest.
    std::uint64_t PieceEnd(std::uint64_t at) const
    {
        const std::uint64_t page = PageSize();
        std::uint64_t to = AlignDown(at + m_unit + page - 1, page);
        to -= (to - m_start) % m_unit;
        return std::min(to, m_end);
    }

    // A run without a cut goes on past the piece: read it in order, a piece at
    // a time, through the streaming matcher, up to the first cut.
    Outcome ReadOn(std::uint64_t readFrom, std::uint64_t from, ChunkScanner& scanner,
                   AlignedBuffer& buffer, LoadProgress& progress) const
    {
        // The buffer still ends with the unit before `from`.
        unsigned before =
            UnitAt(buffer.data(), static_cast<std::size_t>(from - m_unit - readFrom), m_encoding);
        while (from < m_end) {
            if (progress.Stopped()) {
                return Outcome::Stopped;
            }
            const std::uint64_t to = std::min(m_end, from + m_piece);
            if (!Read(from, to, buffer)) {
                return Outcome::Stream;
            }
            const char* bytes = buffer.data();
            for (std::uint64_t at = from; at < to; at += m_unit) {
                if (at == m_textEnd) {
                    scanner.Feed(bytes, static_cast<std::size_t>(to - from), true);
                    return Outcome::Done;
                }
                if (at + m_unit > to) {
                    break;
                }
                const unsigned here =
                    UnitAt(bytes, static_cast<std::size_t>(at - from), m_encoding);
                if (IsCut(before, here, m_encoding)) {
                    scanner.Feed(bytes, static_cast<std::size_t>(at - from), true);
                    return Outcome::Done;
                }
                before = here;
            }
            scanner.Feed(bytes, static_cast<std::size_t>(to - from), to == m_end);
            from = to;
        }
        return Outcome::Done;
    }

    bool Read(std::uint64_t from, std::uint64_t to, AlignedBuffer& buffer) const
    {
        buffer.Reserve(static_cast<std::size_t>(to - from));
        return ReadExactly(from, static_cast<std::size_t>(to - from), buffer.data());
    }

    // False on an error, or when the file has shrunk.
    bool ReadExactly(std::uint64_t from, std::size_t size, char* out) const
    {
        std::size_t done = 0;
        while (done < size) {
            const ssize_t got =
                ::pread(m_fd, out + done, size - done, static_cast<off_t>(from + done));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return false;
            }
            done += static_cast<std::size_t>(got);
        }
        return true;
    }

    int m_fd;
    std::uint64_t m_base;
    std::uint64_t m_end;
    TextEncoding m_encoding;
    std::uint64_t m_unit;
    std::uint64_t m_start;
    std::uint64_t m_textEnd; // where whole units end; an odd byte may follow
    std::uint64_t m_piece;
};

// The workers' read buffers, mapped at once by the thread that starts them
// and written through by the system in the same call. Pages first touched by
// the workers' reads each take a fault, and the faults of all workers wait on
// the one lock that every thread start and every mapping holds: with fifteen
// workers their first chunks took several times as long as the later ones.
// Without the mapping the workers allocate their own buffers as before.
//
// Once a load is done its mapping is kept for the next one, as the threads
// are: mapping it again, and unmapping it, which stops every CPU the load ran
// on, cost more than reading a short log. One mapping is kept, the largest,
// up to kMostKept bytes; a load that finds it in use maps its own.
class WorkerMemory {
public:
    WorkerMemory(unsigned workers, std::size_t each)
        : m_each((each + PageSize() - 1) / PageSize() * PageSize()), m_size(m_each * workers)
    {
        Kept& kept = TheKept();
        {
            std::lock_guard lock(kept.mutex);
            if (kept.memory != nullptr && kept.size >= m_size) {
                m_memory = std::exchange(kept.memory, nullptr);
                m_size = kept.size;
                return;
            }
        }
        void* mapped = ::mmap(nullptr, m_size, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (mapped != MAP_FAILED) {
            m_memory = static_cast<char*>(mapped);
        }
    }
    WorkerMemory(const WorkerMemory&) = delete;
    WorkerMemory& operator=(const WorkerMemory&) = delete;
    ~WorkerMemory()
    {
        if (m_memory == nullptr) {
            return;
        }
        if (m_size <= kMostKept) {
            Kept& kept = TheKept();
            std::lock_guard lock(kept.mutex);
            if (kept.memory == nullptr || kept.size < m_size) {
                std::swap(kept.memory, m_memory);
                std::swap(kept.size, m_size);
            }
        }
        if (m_memory != nullptr) {
            ::munmap(m_memory, m_size);
        }
    }

    AlignedBuffer Buffer(unsigned worker) const
    {
        if (m_memory == nullptr || m_each * (worker + 1) > m_size) {
            return AlignedBuffer();
        }
        return AlignedBuffer(m_memory + m_each * worker, m_each);
    }

private:
    static constexpr std::size_t kMostKept = std::size_t{16} << 20;
    struct Kept {
        std::mutex mutex;
        char* memory = nullptr;
        std::size_t size = 0;
    };
    static Kept& TheKept()
    {
        static Kept* const kept = new Kept; // never destroyed: loads may run until the end
        return *kept;
    }

    std::size_t m_each;
    std::size_t m_size;
    char* m_memory = nullptr;
};

// Same inode, size and times before and after: nothing wrote to the file
// meanwhile (a rewrite in place changes the inode's change time).
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// Empty when the file must be read as a stream: no regular file, too small to
// be worth threads, or something unusual met; the sink then holds nothing.
std::optional<SourceRead> ReadAtOffsets(int fd, ChunkSink& sink, std::uint64_t firstChunk,
                                        const ReadContext& context)
{
    struct stat before {};
    const off_t base = ::lseek(fd, 0, SEEK_CUR);
    if (base < 0 || ::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode) ||
        before.st_size < base) {
        return std::nullopt;
    }
    const std::size_t chunkSize = context.settings.chunkSize;
    const auto end = static_cast<std::uint64_t>(before.st_size);
    if (end - static_cast<std::uint64_t>(base) < 2 * chunkSize + 4) {
        return std::nullopt;
    }
    char head[3];
    if (::pread(fd, head, sizeof head, base) != static_cast<ssize_t>(sizeof head)) {
        return std::nullopt;
    }
    const OffsetReader reader(fd, static_cast<std::uint64_t>(base), end,
                              DetectEncoding(std::string_view(head, sizeof head)), chunkSize);
    const std::uint64_t count = reader.ChunkCount();

    const auto threads = static_cast<unsigned>(std::min<std::uint64_t>(context.threads, count));
    const WorkerMemory memory(threads, reader.ReadSize());
    std::atomic<unsigned> nextWorker{0};

    std::atomic<std::uint64_t> next{0};
    std::atomic<int> outcome{static_cast<int>(OffsetReader::Outcome::Done)};
    const auto raise = [&](OffsetReader::Outcome got) {
        int seen = outcome.load();
        while (seen < static_cast<int>(got) &&
               !outcome.compare_exchange_weak(seen, static_cast<int>(got))) {
        }
    };
    const auto work = [&] {
        ChunkScanner scanner;
        AlignedBuffer buffer = memory.Buffer(nextWorker.fetch_add(1));
        try {
            for (;;) {
                if (outcome.load() != static_cast<int>(OffsetReader::Outcome::Done)) {
                    return;
                }
                if (context.progress.Stopped()) {
                    raise(OffsetReader::Outcome::Stopped);
                    return;
                }
                const std::uint64_t k = next.fetch_add(1);
                if (k >= count) {
                    return;
                }
                const OffsetReader::Outcome got =
                    reader.ReadChunk(k, scanner, buffer, sink, firstChunk + k, context.progress);
                if (got != OffsetReader::Outcome::Done) {
                    raise(got);
                    return;
                }
            }
        } catch (...) {
            raise(OffsetReader::Outcome::Stopped); // the other workers stop too
            throw;                                 // out of memory: the whole load ends
        }
    };
    parallel::RunOnThreads(threads, work, context.settings.beforeThreadStart);

    const auto got = static_cast<OffsetReader::Outcome>(outcome.load());
    if (got == OffsetReader::Outcome::Stopped) {
        return SourceRead{count, ReadPath::Offsets, core::Outcome::Stopped};
    }
    struct stat after {};
    if (got == OffsetReader::Outcome::Stream || ::fstat(fd, &after) != 0 ||
        !SameFile(before, after)) {
        sink.Clear();
        return std::nullopt;
    }
    if (got == OffsetReader::Outcome::IllFormed) {
        throw Error(kNoMappingMessage);
    }
    return SourceRead{count, ReadPath::Offsets, core::Outcome::Done};
}

// --- Reading a stream --------------------------------------------------------

struct Job {
    std::uint64_t chunk = 0;
    AlignedBuffer buffer;
    std::size_t from = 0; // the chunk's bytes in the buffer
    std::size_t to = 0;
    std::optional<char16_t> context;
    bool scan = true; // false behind the text's end: only checked for ill-formed UTF-8
    std::exception_ptr error;
};

// The calling thread reads straight into the buffers that the workers scan,
// cuts them by the rule, and hands them out in file order; the few bytes
// behind a buffer's last cut begin the next buffer. A worker gives its buffer
// back as soon as its chunk is done, whatever the chunks before it do; the
// error of the first chunk in file order is the one raised.
class StreamReader {
public:
    StreamReader(const ByteSource& read, ChunkSink& sink, std::uint64_t firstChunk,
                 const ReadContext& context)
        : m_read(read), m_sink(sink), m_nextChunk(firstChunk), m_context(context),
          m_chunkSize(context.settings.chunkSize),
          m_limit(2 * std::size_t{std::max(context.threads, 1u)} + 2)
    {
    }

    SourceRead Run()
    {
        std::unique_ptr<Job> job = NewJob();
        const std::size_t filled = Fill(*job, 0);
        if (m_stopped) {
            return Done();
        }
        const EncodingMark mark =
            DetectEncoding(std::string_view(job->buffer.data(), std::min<std::size_t>(filled, 3)));
        m_encoding = mark.encoding;
        m_unit = UnitSize(mark.encoding);
        m_markSize = mark.size;
        job->from = std::min(filled, mark.size);
        if (m_ended) {
            // The whole source in one chunk: no thread is worth starting.
            job->to = filled;
            job->chunk = m_nextChunk++;
            ++m_chunksUsed;
            RunJob(*job, m_readerScanner);
            if (job->error) {
                std::rethrow_exception(job->error);
            }
            return Done();
        }
        std::atomic<bool> readerTaken{false};
        const auto work = [&] {
            if (!readerTaken.exchange(true)) {
                ReaderLoop(std::move(job), filled);
            } else {
                WorkerLoop();
            }
        };
        parallel::RunOnThreads(m_context.threads + 1, work, m_context.settings.beforeThreadStart);
        return Done();
    }

private:
    SourceRead Done() const
    {
        if (m_stopped) {
            return SourceRead{m_chunksUsed, ReadPath::Stream, Outcome::Stopped};
        }
        // A mark and one byte more: bytes remain but make no character.
        if (m_unit == 2 && m_position == m_markSize + 1) {
            throw Error(kNoMappingMessage);
        }
        return SourceRead{m_chunksUsed, ReadPath::Stream, Outcome::Done};
    }

    std::unique_ptr<Job> NewJob()
    {
        std::unique_ptr<Job> job;
        {
            std::lock_guard lock(m_mutex);
            if (!m_spare.empty()) {
                job = std::move(m_spare.back());
                m_spare.pop_back();
            }
        }
        if (!job) {
            job = std::make_unique<Job>();
        }
        job->buffer.Reserve(2 * m_chunkSize + PageSize());
        job->error = nullptr;
        job->context.reset();
        job->scan = true;
        return job;
    }

    // Where `carried` bytes that the stream had before its current position
    // begin in a job's buffer: such that the bytes read next land at an offset
    // of the same page position as in the stream. A pipe's pages hold the
    // bytes at their stream position when its writer writes whole pages (cat
    // does), and the kernel copies a page into a buffer of another alignment
    // at half the speed or less.
    std::size_t CarryOffset(std::size_t carried) const
    {
        const std::size_t page = PageSize();
        std::size_t end = carried / page * page + static_cast<std::size_t>(m_position % page);
        if (end < carried) {
            end += page;
        }
        return end - carried;
    }

    // A new job that begins with the bytes [at, end) of `job`'s buffer, with
    // the character before `at` as its context.
    std::unique_ptr<Job> Carry(const Job& job, std::size_t at, std::size_t end)
    {
        std::unique_ptr<Job> next = NewJob();
        next->from = CarryOffset(end - at);
        std::memcpy(next->buffer.data() + next->from, job.buffer.data() + at, end - at);
        next->context = ContextOf(UnitAt(job.buffer.data(), at - m_unit, m_encoding));
        return next;
    }

    // Reads into the job's buffer behind its bytes, which end at `filled`,
    // until a chunk more is there, or the source ends, or the load is
    // stopped (m_stopped; the reader then hands out nothing more). Returns
    // where its bytes end.
    std::size_t Fill(Job& job, std::size_t filled)
    {
        const std::size_t want = std::min(job.buffer.capacity(), filled + m_chunkSize);
        while (filled < want && !m_ended) {
            if (m_context.progress.Stopped()) {
                m_stopped = true;
                break;
            }
            const std::size_t got = m_read(job.buffer.data() + filled, want - filled);
            if (got == 0) {
                m_ended = true;
            }
            filled += got;
            m_position += got;
            m_context.progress.Reach(m_position);
        }
        return filled;
    }

    // The last cut in bytes[origin, size), unit-aligned from origin; 0 for none.
    std::size_t LastCut(const char* bytes, std::size_t origin, std::size_t size) const
    {
        const std::size_t units = (size - origin) / m_unit;
        for (std::size_t u = units; u-- > 1;) {
            const std::size_t at = origin + u * m_unit;
            if (IsCut(UnitAt(bytes, at - m_unit, m_encoding), UnitAt(bytes, at, m_encoding),
                      m_encoding)) {
                return at;
            }
        }
        return 0;
    }

    void ReaderLoop(std::unique_ptr<Job> job, std::size_t filled)
    {
        // Whatever ends the reader also ends the workers.
        struct StopWorkers {
            StreamReader& reader;
            ~StopWorkers()
            {
                {
                    std::lock_guard lock(reader.m_mutex);
                    reader.m_stopping = true;
                }
                reader.m_workAvailable.notify_all();
            }
        } stopWorkers{*this};
        try {
            ReadAll(std::move(job), filled);
        } catch (...) {
            // Errors surface in file order: a chunk that failed before this
            // point speaks first.
            const std::exception_ptr error = std::current_exception();
            WaitWhileMoreThan(0);
            std::rethrow_exception(m_error ? m_error : error);
        }
        RetireAll();
    }

    void ReadAll(std::unique_ptr<Job> job, std::size_t filled)
    {
        for (;;) {
            const std::size_t origin = job->from;
            if (m_stopped) {
                return;
            }
            if (m_ended) {
                job->to = filled;
                Submit(std::move(job));
                return;
            }
            const std::size_t cut = LastCut(job->buffer.data(), origin, filled);
            if (cut == 0 || filled - cut > m_chunkSize) {
                // The last chunk's worth holds no cut: a long run of digits and
                // full stops, read on in order right here.
                const std::size_t at = cut == 0 ? origin : cut;
                if (cut != 0) {
                    std::unique_ptr<Job> next = Carry(*job, at, filled);
                    filled = next->from + (filled - at);
                    job->to = at;
                    Submit(std::move(job));
                    job = std::move(next);
                }
                std::tie(job, filled) = ReadLongRun(std::move(job), filled);
                continue;
            }
            std::unique_ptr<Job> next = Carry(*job, cut, filled);
            const std::size_t held = next->from + (filled - cut);
            job->to = cut;
            Submit(std::move(job));
            if (m_textEnded && m_encoding != TextEncoding::Utf8) {
                return; // nothing behind a NUL can matter any more
            }
            job = std::move(next);
            filled = Fill(*job, held);
        }
    }

    // Scans the run at the front of the job's buffer on this thread, reading
    // on until a cut; returns a job whose buffer begins right at that cut.
    std::pair<std::unique_ptr<Job>, std::size_t> ReadLongRun(std::unique_ptr<Job> job,
                                                             std::size_t filled)
    {
        RetireAll(); // so that the run's matches take their place in order
        ChunkScanner& scanner = m_readerScanner;
        const std::uint64_t chunk = m_nextChunk++;
        ++m_chunksUsed;
        const bool scan = !m_textEnded;
        scanner.Begin(m_encoding, job->context, scan);
        std::size_t from = job->from;
        for (;;) {
            // Whole units only; a cut-off unit waits for the next piece.
            const std::size_t whole = from + (filled - from) / m_unit * m_unit;
            std::size_t cut = 0;
            for (std::size_t at = from + m_unit; at + m_unit <= whole; at += m_unit) {
                if (IsCut(UnitAt(job->buffer.data(), at - m_unit, m_encoding),
                          UnitAt(job->buffer.data(), at, m_encoding), m_encoding)) {
                    cut = at;
                    break;
                }
            }
            if (cut != 0 || m_ended) {
                const std::size_t stop = cut != 0 ? cut : filled;
                scanner.Feed(job->buffer.data() + from, stop - from, true);
                if (scan) {
                    m_sink.AddChunk(chunk, scanner.Keys());
                    m_textEnded = scanner.Ended();
                }
                if (cut == 0) {
                    job->from = job->to = filled; // nothing left
                    return {std::move(job), filled};
                }
                std::unique_ptr<Job> next = Carry(*job, cut, filled);
                const std::size_t nextFilled = Fill(*next, next->from + (filled - cut));
                Recycle(std::move(job));
                return {std::move(next), nextFilled};
            }
            // Keep the last whole unit (the context of the next search) and
            // any cut-off one; read on behind them.
            const std::size_t keepFrom = whole - m_unit;
            scanner.Feed(job->buffer.data() + from, keepFrom - from, false);
            const std::size_t kept = filled - keepFrom;
            from = CarryOffset(kept);
            std::memmove(job->buffer.data() + from, job->buffer.data() + keepFrom, kept);
            filled = Fill(*job, from + kept);
            if (m_stopped) {
                return {std::move(job), filled};
            }
        }
    }

    void Submit(std::unique_ptr<Job> job)
    {
        job->chunk = m_nextChunk++;
        ++m_chunksUsed;
        job->scan = !m_textEnded;
        if (!m_textEnded &&
            HasNul(job->buffer.data() + job->from, job->to - job->from, m_encoding)) {
            m_textEnded = true;
        }
        if (job->from == job->to) {
            Recycle(std::move(job));
            return;
        }
        WaitWhileMoreThan(m_limit - 1);
        bool wake = false;
        std::exception_ptr failed;
        {
            std::lock_guard lock(m_mutex);
            failed = m_error;
            if (!failed) {
                m_queue.push_back(std::move(job));
                ++m_handedOut;
                // A worker that is awake takes the job when its own is done;
                // one more is woken only when they fall behind. Every wake-up
                // may put the worker on this thread's processor and stop the
                // reading.
                wake = m_awake == 0 || m_queue.size() > 1;
            }
        }
        if (failed) {
            std::rethrow_exception(failed); // no use reading on
        }
        if (wake) {
            m_workAvailable.notify_one();
        }
    }

    void RunJob(Job& job, ChunkScanner& scanner)
    {
        try {
            scanner.Begin(m_encoding, job.context, job.scan);
            scanner.Feed(job.buffer.data() + job.from, job.to - job.from, true);
            if (job.scan) {
                m_sink.AddChunk(job.chunk, scanner.Keys());
            }
        } catch (...) {
            job.error = std::current_exception();
        }
    }

    void WorkerLoop()
    {
        ChunkScanner scanner;
        {
            std::lock_guard lock(m_mutex);
            ++m_workers;
            ++m_awake;
        }
        for (;;) {
            std::unique_ptr<Job> job;
            {
                std::unique_lock lock(m_mutex);
                if (!m_stopping && m_queue.empty()) {
                    --m_awake;
                    m_workAvailable.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
                    ++m_awake;
                }
                if (m_queue.empty()) {
                    return;
                }
                job = std::move(m_queue.front());
                m_queue.pop_front();
            }
            RunJob(*job, scanner);
            bool wakeReader = false;
            {
                std::lock_guard lock(m_mutex);
                job = Done(std::move(job));
                wakeReader = m_readerWaiting;
            }
            if (wakeReader) {
                m_jobFinished.notify_one();
            }
        }
    }

    // A job handed out is done: keeps its error if it is the first in file
    // order and its buffer for the next one. With m_mutex held; returns what
    // is to be freed.
    std::unique_ptr<Job> Done(std::unique_ptr<Job> job)
    {
        if (job->error && (!m_error || job->chunk < m_errorChunk)) {
            m_error = job->error;
            m_errorChunk = job->chunk;
        }
        --m_handedOut;
        if (m_spare.size() < m_limit) {
            m_spare.push_back(std::move(job));
        }
        return job;
    }

    // Waits on the reader until at most `jobs` jobs handed out are not done.
    // A job that no worker is free to take meanwhile runs here: when none
    // has started, the reader is the load's only thread.
    void WaitWhileMoreThan(std::size_t jobs)
    {
        std::unique_lock lock(m_mutex);
        while (m_handedOut > jobs) {
            if (!m_queue.empty() && m_awake == m_workers) {
                std::unique_ptr<Job> job = std::move(m_queue.front());
                m_queue.pop_front();
                lock.unlock();
                RunJob(*job, m_readerScanner);
                lock.lock();
                job = Done(std::move(job));
                continue;
            }
            if (!m_queue.empty()) {
                m_workAvailable.notify_one();
            }
            m_readerWaiting = true;
            m_jobFinished.wait(lock);
            m_readerWaiting = false;
        }
    }

    // Waits for every job handed out and raises the first error.
    void RetireAll()
    {
        WaitWhileMoreThan(0);
        if (m_error) {
            std::rethrow_exception(m_error);
        }
    }

    void Recycle(std::unique_ptr<Job> job)
    {
        std::lock_guard lock(m_mutex);
        if (m_spare.size() < m_limit) {
            m_spare.push_back(std::move(job));
        }
    }

    const ByteSource& m_read;
    ChunkSink& m_sink;
    std::uint64_t m_nextChunk;
    std::uint64_t m_chunksUsed = 0;
    const ReadContext& m_context;
    std::size_t m_chunkSize;
    std::size_t m_limit;

    // Reader side.
    TextEncoding m_encoding = TextEncoding::Ansi;
    std::size_t m_unit = 1;
    std::uint64_t m_position = 0;
    std::size_t m_markSize = 0;
    bool m_ended = false;
    bool m_stopped = false;
    bool m_textEnded = false; // a chunk with a NUL has been handed out
    ChunkScanner m_readerScanner;

    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_jobFinished;
    std::deque<std::unique_ptr<Job>> m_queue; // waiting for a worker
    std::size_t m_handedOut = 0;              // queued or running
    std::vector<std::unique_ptr<Job>> m_spare;
    std::exception_ptr m_error; // of the first chunk in file order that failed
    std::uint64_t m_errorChunk = 0;
    bool m_stopping = false;
    bool m_readerWaiting = false;
    unsigned m_workers = 0; // started
    unsigned m_awake = 0;   // workers not waiting for a job
};

} // namespace

SourceRead ReadStream(const ByteSource& read, ChunkSink& sink, std::uint64_t firstChunk,
                      const ReadContext& context)
{
    StreamReader reader(read, sink, firstChunk, context);
    return reader.Run();
}

void WidenPipe(int fd)
{
    // A pipe's default 64 KiB make the writer and the reader take turns every
    // 64 KiB, each waking the other; a larger one lets both run. 1 MiB is
    // what the system grants anyone by default. Refused or not, reading works.
    constexpr int kWanted = 1 << 20;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISFIFO(info.st_mode) && ::fcntl(fd, F_GETPIPE_SZ) < kWanted) {
        ::fcntl(fd, F_SETPIPE_SZ, kWanted);
    }
}

SourceRead ReadDescriptor(int fd, const std::u16string& name, ChunkSink& sink,
                          std::uint64_t firstChunk, const ReadContext& context)
{
    if (std::optional<SourceRead> read = ReadAtOffsets(fd, sink, firstChunk, context)) {
        return *read; // done, or stopped
    }
    WidenPipe(fd);
    const ByteSource bytes = [fd, &name](char* buffer, std::size_t capacity) {
        return ReadSome(fd, name, buffer, capacity);
    };
    return ReadStream(bytes, sink, firstChunk, context);
}

} // namespace core::detail
