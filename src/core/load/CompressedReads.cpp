#include "core/load/CompressedReads.h"

#include "parallel/Workers.h"

#include <algorithm>
#include <atomic>
#include <exception>

namespace core::detail {

namespace {

// Stops the reads of the later compressed sources once one has failed, or
// the caller stopped the load; their progress goes to the load's progress
// by the compressed bytes instead.
class CompressedControl : public LoadControl {
public:
    // `source` is this source's place among the compressed ones; it stops once
    // an earlier one (`firstFailed`) has failed.
    CompressedControl(const detail::LoadProgress& outer,
                      const std::atomic<std::size_t>& firstFailed, std::size_t source)
        : m_outer(outer), m_firstFailed(firstFailed), m_source(source)
    {
    }
    void Progress(std::uint64_t, std::uint64_t) override {}
    bool Stopped() override { return m_firstFailed.load() < m_source || m_outer.Stopped(); }

private:
    const detail::LoadProgress& m_outer;
    const std::atomic<std::size_t>& m_firstFailed;
    std::size_t m_source;
};

// One compressed source decompressed on `threads` threads of its own into a
// counter of its own, its compressed bytes counted in the load's progress.
void ReadOne(OpenSource& o, KeepRule rule, LoadControl& control, const ReadContext& context,
             unsigned threads, OwnRead& own)
{
    LoadProgress progress(&control, 0);
    const ReadContext ownContext{progress, context.settings, threads};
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
    }
}

} // namespace

Outcome ReadCompressed(std::vector<OpenSource>& open, KeepRule rule, const ReadContext& context,
                       std::vector<OwnRead>& reads)
{
    std::vector<std::size_t> compressed;
    for (std::size_t i = 0; i < open.size(); ++i) {
        if (open[i].Compressed()) {
            compressed.push_back(i);
        }
    }
    reads.resize(open.size());
    if (compressed.empty()) {
        return Outcome::Done;
    }
    const auto atOnce =
        static_cast<unsigned>(std::min<std::size_t>(compressed.size(), context.threads));
    const unsigned each = std::max(1u, context.threads / atOnce);
    std::vector<std::exception_ptr> errors(open.size());
    std::atomic<std::size_t> next{0};
    // Only the sources after a failed one stop early (their reads end
    // stopped): those before it run to their end, so the error of the first
    // damaged file in the order given is the one reported, whichever file
    // fails first.
    std::atomic<std::size_t> firstFailed{compressed.size()};
    const auto work = [&] {
        for (std::size_t n;
             (n = next.fetch_add(1)) < compressed.size() && n < firstFailed.load();) {
            OpenSource& o = open[compressed[n]];
            OwnRead& own = reads[compressed[n]];
            try {
                CompressedControl control(context.progress, firstFailed, n);
                ReadOne(o, rule, control, context, each, own);
            } catch (...) {
                try {
                    RethrowNamingFile(o, open.size() > 1);
                } catch (...) {
                    errors[compressed[n]] = std::current_exception();
                }
                for (std::size_t seen = firstFailed.load();
                     n < seen && !firstFailed.compare_exchange_weak(seen, n);) {
                }
            }
        }
    };
    parallel::RunOnThreads(atOnce, work, context.settings.beforeThreadStart);
    if (context.progress.Stopped()) {
        return Outcome::Stopped;
    }
    for (const std::exception_ptr& error : errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
    return Outcome::Done;
}

} // namespace core::detail
