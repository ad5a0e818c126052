// Reading a source from its start, as a stream: a pipe, standard input,
// decompressed data, or a regular file that could not be read at offsets.
// The calling thread reads; the workers scan.
#include "core/load/ChunkReader.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/load/AlignedBuffer.h"
#include "core/load/ChunkScanner.h"
#include "core/load/TextPolicy.h"
#include "core/text/TextEnd.h"
#include "parallel/Workers.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace core::detail {

namespace {

struct Job {
    std::uint64_t chunk = 0;
    AlignedBuffer buffer;
    std::size_t from = 0; // the chunk's bytes in the buffer
    std::size_t to = 0;
    std::uint64_t base = 0; // the stream position of the buffer's first byte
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
          m_limit(2 * std::size_t{std::max(context.threads, 1u)} + 2),
          m_readerScanner(context.settings.families)
    {
    }

    SourceRead Run()
    {
        std::unique_ptr<Job> job = NewJob();
        const std::size_t filled = Fill(*job, 0);
        if (m_stopped) {
            return Done();
        }
        m_policy =
            TextPolicy::Of(std::string_view(job->buffer.data(), std::min<std::size_t>(filled, 3)));
        m_unit = m_policy.Unit();
        job->from = std::min(filled, m_policy.MarkSize());
        // A text of bytes is looked through for its end as it is read, while
        // the bytes are still in the cache (the mark holds no NUL).
        m_findsEndWhileReading = m_unit == 1;
        if (m_findsEndWhileReading) {
            NoteTextEnd(*job, 0, filled);
        }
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
        if (m_unit == 2 && m_position == m_policy.MarkSize() + 1) {
            throw Error(Translated(kNoMappingMessage));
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
        next->base = job.base + at - next->from;
        std::memcpy(next->buffer.data() + next->from, job.buffer.data() + at, end - at);
        next->context = TextPolicy::ContextOf(m_policy.UnitAt(job.buffer.data(), at - m_unit));
        return next;
    }

    // Reads into the job's buffer behind its bytes, which end at `filled`,
    // until a chunk more is there, or the source ends, or the load is
    // stopped (m_stopped; the reader then hands out nothing more). Returns
    // where its bytes end.
    std::size_t Fill(Job& job, std::size_t filled)
    {
        const std::size_t want = std::min(job.buffer.capacity(), filled + m_chunkSize);
        job.base = m_position - filled;
        while (filled < want && !m_ended) {
            if (m_context.progress.Stopped()) {
                m_stopped = true;
                break;
            }
            const std::size_t got = m_read(job.buffer.data() + filled, want - filled);
            if (got == 0) {
                m_ended = true;
            }
            if (m_findsEndWhileReading) {
                NoteTextEnd(job, filled, got);
            }
            filled += got;
            m_position += got;
            m_context.progress.Reach(m_position);
        }
        return filled;
    }

    // The stream position of the first NUL in the job's bytes [at, at + n),
    // should no byte before them have been one.
    void NoteTextEnd(const Job& job, std::size_t at, std::size_t n)
    {
        if (m_textEndAt == kNoTextEnd && n != 0) {
            const std::size_t nul = FindTextEnd(std::string_view(job.buffer.data() + at, n));
            if (nul != std::string_view::npos) {
                m_textEndAt = job.base + at + nul;
            }
        }
    }

    // The last cut in bytes[origin, size), unit-aligned from origin; 0 for none.
    std::size_t LastCut(const char* bytes, std::size_t origin, std::size_t size) const
    {
        const FamilyCut& family = m_readerScanner.Family();
        const std::size_t units = (size - origin) / m_unit;
        for (std::size_t u = units; u-- > 1;) {
            const std::size_t at = origin + u * m_unit;
            if (m_policy.IsCut(family, m_policy.UnitAt(bytes, at - m_unit),
                               m_policy.UnitAt(bytes, at))) {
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
            if (m_textEnded && !m_policy.ChecksUtf8()) {
                return; // nothing behind a NUL can matter any more
            }
            job = std::move(next);
            filled = Fill(*job, held);
        }
    }

    // Scans the run at the front of the job's buffer on this thread, reading
    // on until a cut; returns a job whose buffer begins right at that cut.
    // The matches go to the sink after every piece read, each piece's as a
    // chunk of its own, so that a run of any length holds no more of them
    // than a piece has.
    std::pair<std::unique_ptr<Job>, std::size_t> ReadLongRun(std::unique_ptr<Job> job,
                                                             std::size_t filled)
    {
        RetireAll(); // so that the run's matches take their place in order
        ChunkScanner& scanner = m_readerScanner;
        std::uint64_t chunk = m_nextChunk++;
        ++m_chunksUsed;
        const bool scan = !m_textEnded;
        scanner.Begin(m_policy, job->context, scan);
        std::size_t from = job->from;
        for (;;) {
            // Whole units only; a cut-off unit waits for the next piece.
            const std::size_t whole = from + (filled - from) / m_unit * m_unit;
            std::size_t cut = 0;
            for (std::size_t at = from + m_unit; at + m_unit <= whole; at += m_unit) {
                if (m_policy.IsCut(scanner.Family(),
                                   m_policy.UnitAt(job->buffer.data(), at - m_unit),
                                   m_policy.UnitAt(job->buffer.data(), at))) {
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
            if (scan && !scanner.Keys().empty()) {
                m_sink.AddChunk(chunk, scanner.Keys());
                scanner.HandedOn();
                chunk = m_nextChunk++;
                ++m_chunksUsed;
            }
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
        if (!m_textEnded && job->from != job->to &&
            (m_findsEndWhileReading
                 ? m_textEndAt < job->base + job->to
                 : m_policy.HasTextEnd(job->buffer.data() + job->from, job->to - job->from))) {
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
            scanner.Begin(m_policy, job.context, job.scan);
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
        ChunkScanner scanner(m_context.settings.families);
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
    TextPolicy m_policy;
    std::size_t m_unit = 1; // of the policy, for the arithmetic of positions
    std::uint64_t m_position = 0;
    bool m_ended = false;
    bool m_stopped = false;
    bool m_textEnded = false; // a chunk with a NUL has been handed out
    // With a text of bytes, Fill finds the first NUL (m_textEndAt, a stream
    // position) as it reads; Submit then only compares positions.
    static constexpr std::uint64_t kNoTextEnd = UINT64_MAX;
    bool m_findsEndWhileReading = false;
    std::uint64_t m_textEndAt = kNoTextEnd;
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

} // namespace core::detail
