#include "core/load/OffsetReader.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/load/AlignedBuffer.h"
#include "core/load/ChunkScanner.h"
#include "core/load/TextPolicy.h"
#include "core/load/WorkerMemory.h"
#include "parallel/Workers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace core::detail {

namespace {

// Positions are byte offsets in the file. A chunk is read and scanned in
// kPiecesPerChunk pieces, one after another; piece k runs from the first cut at or after its
// nominal start B(k) = start + k * piece to the first cut at or after B(k + 1), so every worker
// finds the bounds of its pieces by itself and neighbouring pieces meet exactly; a piece whose
// nominal stretch holds no cut is empty, its bytes belong to the piece before, which reads on.
class OffsetReader {
public:
    // Ordered by rank: a worker's outcome replaces a lower one. A stream
    // start-over decides ill-formed text anew; a stop ends everything.
    enum class Outcome { Done, IllFormed, Stream, Stopped };

    // One piece a chunk (256 KiB with the default chunk size): a read of a
    // quarter of a core's cache, whose bytes are still there when they are
    // scanned, and no more scans begun than chunks. Four pieces of 64 KiB
    // took 5 to 9 % longer on one CPU (the 1 GiB generated log in 0.363 s
    // against 0.344 s, medians of 15 alternating runs) and 7 % on two: the
    // kernel's copy is as fast either way (0.105 to 0.110 s for 1 GiB on one
    // CPU for any read from 64 KiB to 4 MiB), but every scan begun costs its
    // start, most of it in the classification of its first bytes.
    static constexpr std::uint64_t kPiecesPerChunk = 1;

    OffsetReader(int fd, std::uint64_t base, std::uint64_t end, TextPolicy policy,
                 std::size_t chunkSize)
        : m_fd(fd), m_base(base), m_end(end), m_policy(policy), m_unit(policy.Unit()),
          m_start(base + policy.MarkSize()), m_textEnd(m_start + (end - m_start) / m_unit * m_unit),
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
            return m_policy.UnitAt(bytes, static_cast<std::size_t>(at - readFrom));
        };
        const FamilyCut& family = scanner.Family();
        const auto cutAt = [&](std::uint64_t at) {
            return at == m_textEnd || m_policy.IsCut(family, unit(at - m_unit), unit(at));
        };

        const std::uint64_t begin = k == 0 ? m_start : FirstCut(low, high, cutAt).value_or(high);
        if (begin >= high) {
            return Outcome::Done; // inside a long run: the piece before reads it
        }
        std::optional<char16_t> context;
        if (k > 0) {
            context = TextPolicy::ContextOf(unit(begin - m_unit));
        }
        scanner.Begin(m_policy, context, true, scanned);
        scanned = true;

        const std::optional<std::uint64_t> end = FirstCut(high, readTo, cutAt);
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

    // The first cut in [from, to), or at the text's end where it lies there.
    template <class CutAt>
    std::optional<std::uint64_t> FirstCut(std::uint64_t from, std::uint64_t to,
                                          const CutAt& cutAt) const
    {
        for (std::uint64_t at = from; at + m_unit <= to || at == m_textEnd; at += m_unit) {
            if (cutAt(at)) {
                return at;
            }
        }
        return std::nullopt;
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

    // A run without a cut goes on past the piece: read on in order through
    // the streaming matcher, up to the first cut within one more piece. A
    // longer run is read as a stream, where its matches go to the sink as
    // they are found: here they would all be held until the run ends.
    Outcome ReadOn(std::uint64_t readFrom, std::uint64_t from, ChunkScanner& scanner,
                   AlignedBuffer& buffer, LoadProgress& progress) const
    {
        // The buffer still ends with the unit before `from`.
        unsigned before =
            m_policy.UnitAt(buffer.data(), static_cast<std::size_t>(from - m_unit - readFrom));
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
                const unsigned here = m_policy.UnitAt(bytes, static_cast<std::size_t>(at - from));
                if (m_policy.IsCut(scanner.Family(), before, here)) {
                    scanner.Feed(bytes, static_cast<std::size_t>(at - from), true);
                    return Outcome::Done;
                }
                before = here;
            }
            scanner.Feed(bytes, static_cast<std::size_t>(to - from), to == m_end);
            if (to != m_end) {
                return Outcome::Stream;
            }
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
    TextPolicy m_policy;
    std::uint64_t m_unit; // of the policy, for the arithmetic of positions
    std::uint64_t m_start;
    std::uint64_t m_textEnd; // where whole units end; an odd byte may follow
    std::uint64_t m_piece;
};

// Same inode, size and times before and after: nothing wrote to the file
// meanwhile (a rewrite in place changes the inode's change time).
bool SameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

// The reader of the file from its current offset; none where it must be read
// as a stream: no regular file, or too small to be worth threads. `before`
// gets the file's state, to be compared once it has been read.
std::optional<OffsetReader> OpenAtOffsets(int fd, std::size_t chunkSize, struct stat& before)
{
    const off_t base = ::lseek(fd, 0, SEEK_CUR);
    if (base < 0 || ::fstat(fd, &before) != 0 || !S_ISREG(before.st_mode) ||
        before.st_size < base) {
        return std::nullopt;
    }
    const auto end = static_cast<std::uint64_t>(before.st_size);
    if (end - static_cast<std::uint64_t>(base) < 2 * chunkSize + 4) {
        return std::nullopt;
    }
    char head[3];
    if (::pread(fd, head, sizeof head, base) != static_cast<ssize_t>(sizeof head)) {
        return std::nullopt;
    }
    return OffsetReader(fd, static_cast<std::uint64_t>(base), end,
                        TextPolicy::Of(std::string_view(head, sizeof head)), chunkSize);
}

// Every chunk, each worker taking the next as it is free, until all are done
// or one worker's outcome ends the read; the highest outcome met.
OffsetReader::Outcome ReadAllChunks(const OffsetReader& reader, ChunkSink& sink,
                                    std::uint64_t firstChunk, const ReadContext& context)
{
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
        ChunkScanner scanner(context.settings.families);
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
    return static_cast<OffsetReader::Outcome>(outcome.load());
}

} // namespace

std::optional<SourceRead> ReadAtOffsets(int fd, ChunkSink& sink, std::uint64_t firstChunk,
                                        const ReadContext& context)
{
    struct stat before {};
    const std::optional<OffsetReader> reader =
        OpenAtOffsets(fd, context.settings.chunkSize, before);
    if (!reader) {
        return std::nullopt;
    }
    const OffsetReader::Outcome got = ReadAllChunks(*reader, sink, firstChunk, context);
    const std::uint64_t count = reader->ChunkCount();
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
        throw Error(Translated(kNoMappingMessage));
    }
    return SourceRead{count, ReadPath::Offsets, core::Outcome::Done};
}

} // namespace core::detail
