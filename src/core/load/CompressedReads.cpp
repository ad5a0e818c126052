#include "core/load/CompressedReads.h"

#include "parallel/Workers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <numeric>

namespace core::detail {

namespace {

// A compressed source read alone cuts its text into chunks this many times
// the plain ones: every hand-off may wake a worker, which costs the
// inflating thread time, and lz4's blocks (up to 4 MiB) are decoded straight
// into the chunk's buffer only where it has room for a whole one. With
// several at once each takes a share of it, so that the buffers in flight
// stay as many bytes.
constexpr unsigned kDecompressedChunks = 16;

// Stops one source read side by side once an earlier one in the order given
// (`firstFailed`) has failed, or the caller stopped the load. A plain
// source's progress goes on to the load's as it comes; a compressed one's is
// counted by its compressed bytes instead (ReadCompressed).
class SideControl : public LoadControl {
public:
    SideControl(LoadProgress& outer, const std::atomic<std::size_t>& firstFailed,
                std::size_t source, bool forward)
        : m_outer(outer), m_firstFailed(firstFailed), m_source(source), m_forward(forward)
    {
    }
    void Progress(std::uint64_t done, std::uint64_t) override
    {
        if (m_forward && done > m_done) {
            m_outer.Add(done - m_done);
            m_done = done;
        }
    }
    bool Stopped() override { return m_firstFailed.load() < m_source || m_outer.Stopped(); }

private:
    LoadProgress& m_outer;
    const std::atomic<std::size_t>& m_firstFailed;
    std::size_t m_source;
    bool m_forward;
    std::uint64_t m_done = 0;
};

// One compressed source decompressed on `threads` threads of its own into a
// counter of its own, its compressed bytes counted in the load's progress;
// with `mergeHere` its threads' tables are merged at its end, on its threads.
void ReadCompressed(OpenSource& o, KeepRule rule, LoadControl& control, const ReadContext& context,
                    const LoadSettings& settings, unsigned threads, bool mergeHere, OwnRead& own)
{
    LoadProgress progress(&control, 0);
    const ReadContext ownContext{progress, settings, threads};
    const ByteSource text = o.format->open(
        [&](char* buffer, std::size_t capacity) {
            const std::size_t got = o.bytes(buffer, capacity);
            context.progress.Add(got);
            return got;
        },
        o.name);
    own.counter = std::make_unique<AddressCounter>(rule);
    own.read = ReadStream(text, *own.counter, 0, ownContext);
    if (own.read.outcome == Outcome::Done) {
        // The text may have ended at a NUL before the data did: the rest is
        // decompressed too, so that damage behind it is found.
        DrainToEnd(text, [&] { return control.Stopped(); });
        if (mergeHere) {
            // The threads' tables become the counter's shards here, beside
            // the other sources' reads, and not at the end where all of them
            // are taken in.
            own.counter->Distinct();
        }
    }
}

// One plain source read on `threads` threads into `sink`, from chunk 0.
void ReadPlain(const OpenSource& o, ChunkSink& sink, LoadControl& control,
               const ReadContext& context, unsigned threads, SourceRead& read)
{
    LoadProgress progress(&control, 0);
    const ReadContext ownContext{progress, context.settings, threads};
    read = o.bytes ? ReadStream(o.bytes, sink, 0, ownContext)
                   : ReadDescriptor(o.fd, o.name, sink, 0, ownContext);
}

} // namespace

Outcome ReadSideBySide(std::vector<OpenSource>& open, AddressCounter* first, KeepRule rule,
                       const ReadContext& context, std::vector<OwnRead>& reads)
{
    reads.clear();
    reads.resize(open.size());
    // The compressed sources first, the largest first (one of unknown size,
    // a pipe's, before them all): each is one thread's work that cannot be
    // shared, and the last one to start bounds the load.
    std::vector<std::size_t> order(open.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    const auto compressedEnd = std::stable_partition(
        order.begin(), order.end(), [&](std::size_t i) { return open[i].Compressed(); });
    std::stable_sort(order.begin(), compressedEnd, [&](std::size_t a, std::size_t b) {
        return open[a].size.value_or(UINT64_MAX) > open[b].size.value_or(UINT64_MAX);
    });
    std::vector<std::size_t> plain(compressedEnd, order.end());
    order.erase(compressedEnd, order.end());
    if (order.empty()) {
        return Outcome::Done;
    }
    const unsigned threads = std::max(context.threads, 1u);
    const auto atOnce = static_cast<unsigned>(std::min<std::size_t>(order.size(), threads));
    // The inflating thread is one of the load's, the rest scan; two scan
    // faster than any one decompressor writes, and more only take turns,
    // each woken for a chunk and each with the text to fetch into its cache.
    const unsigned each = std::clamp(threads / atOnce, 2u, 3u) - 1;
    LoadSettings decompressed = context.settings;
    decompressed.chunkSize *= std::max(1u, kDecompressedChunks / atOnce);
    // A compressed source keeps about two processors busy: its inflating
    // thread and, on and off, the scan of its text. Where the load has more,
    // the plain sources are read meanwhile, one after another on the rest;
    // else the loader reads them afterwards, each on all the threads.
    const unsigned spare = threads > 2 * atOnce ? threads - 2 * atOnce : 0;
    if (spare == 0) {
        plain.clear();
    }

    // Only the sources after a failed one stop early (their reads end
    // stopped, or never start): those before it run to their end, so the
    // error of the first damaged file in the order given is the one
    // reported, whichever file fails first.
    std::atomic<std::size_t> firstFailed{open.size()};
    const auto readOne = [&](std::size_t i) {
        OpenSource& o = open[i];
        OwnRead& own = reads[i];
        own.done = true;
        if (i > firstFailed.load()) {
            return;
        }
        try {
            SideControl control(context.progress, firstFailed, i, !o.Compressed());
            if (o.Compressed()) {
                ReadCompressed(o, rule, control, context, decompressed, each, atOnce > 1, own);
            } else {
                ChunkSink* sink = first;
                if (first == nullptr || i != 0) {
                    own.counter = std::make_unique<AddressCounter>(rule);
                    sink = own.counter.get();
                }
                ReadPlain(o, *sink, control, context, spare, own.read);
            }
        } catch (...) {
            try {
                RethrowNamingFile(o, o.Compressed() ? open.size() > 1 : o.oneOfSeveral);
            } catch (...) {
                own.error = std::current_exception();
            }
            for (std::size_t seen = firstFailed.load();
                 i < seen && !firstFailed.compare_exchange_weak(seen, i);) {
            }
        }
    };
    // The plain sources are one task, after the compressed ones.
    const std::size_t tasks = order.size() + (plain.empty() ? 0 : 1);
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t n; (n = next.fetch_add(1)) < tasks;) {
            if (n < order.size()) {
                readOne(order[n]);
                continue;
            }
            for (const std::size_t i : plain) {
                readOne(i);
            }
        }
    };
    parallel::RunOnThreads(static_cast<unsigned>(std::min<std::size_t>(tasks, threads)), work,
                           context.settings.beforeThreadStart);
    if (context.progress.Stopped()) {
        return Outcome::Stopped;
    }
    return Outcome::Done;
}

} // namespace core::detail
