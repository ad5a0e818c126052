#include "core/load/AddressLoader.h"

#include "core/load/ChunkReader.h"
#include "core/load/CompressedReads.h"
#include "core/load/LoadProgress.h"
#include "core/load/OpenSources.h"
#include "core/scan/ScanKernels.h"
#include "parallel/Workers.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <string>
#include <utility>

namespace core {

LoadSource LoadSource::File(std::filesystem::path path)
{
    LoadSource source;
    source.path = std::move(path);
    return source;
}

LoadSource LoadSource::Input(std::filesystem::path path)
{
    LoadSource source = File(std::move(path));
    source.streamsToo = true;
    return source;
}

LoadSource LoadSource::Descriptor(int fd, std::u16string name)
{
    LoadSource source;
    source.fd = fd;
    source.name = std::move(name);
    return source;
}

LoadSource LoadSource::Stream(ByteSource read, std::u16string name)
{
    LoadSource source;
    source.read = std::move(read);
    source.name = std::move(name);
    return source;
}

namespace {

// The sum of the regular files' sizes; 0 with a pipe among them, whose whole
// is not known.
std::uint64_t TotalSize(const std::vector<detail::SourcePlan>& plans)
{
    std::uint64_t total = 0;
    for (const detail::SourcePlan& plan : plans) {
        if (!plan.size) {
            return 0;
        }
        total += *plan.size;
    }
    return total;
}

// A counter of a source read on its own, and the first chunk of its source.
struct OwnCounter {
    std::unique_ptr<AddressCounter> counter;
    std::uint64_t chunkOffset;
};

// The sources of a batch read side by side, their bytes counted as they were
// read: they end as one source of the progress.
void EndSideBySide(const std::vector<detail::OpenSource>& open,
                   const std::vector<detail::OwnRead>& reads, detail::LoadProgress& progress)
{
    std::uint64_t size = 0;
    bool any = false;
    for (std::size_t i = 0; i < open.size(); ++i) {
        size += reads[i].done ? open[i].size.value_or(0) : 0;
        any = any || reads[i].done;
    }
    if (any) {
        progress.EndSource(size);
    }
}

// The counters of the sources read side by side into `all`, each one's chunks
// moved on to where its source begins. The first one, when nothing came
// before it, becomes the counter's at no cost; the rest are taken in together,
// each shard in one pass over them all. Each is let go of once taken in.
void TakeInSideBySide(std::vector<OwnCounter>& later, AddressCounter& all, unsigned threads)
{
    std::size_t begin = 0;
    if (!later.empty() && later.front().chunkOffset == 0) {
        all.Absorb(std::move(*later.front().counter), 0, threads);
        later.front().counter.reset();
        begin = 1;
    }
    if (later.size() - begin == 1) {
        all.Absorb(std::move(*later[begin].counter), later[begin].chunkOffset, threads);
    } else if (later.size() > begin) {
        std::vector<AddressCounter::Later> each;
        each.reserve(later.size() - begin);
        for (std::size_t i = begin; i < later.size(); ++i) {
            each.push_back({later[i].counter.get(), later[i].chunkOffset});
        }
        all.AbsorbAll(each, threads);
    }
    later.clear();
}

// Every source of a batch in the order given into `all`: the counts of those
// read side by side taken in at the end, all at once; the others read now,
// each on its own, so that a start-over forgets only its own addresses.
// `nextChunk` goes on from batch to batch; `first` says the batch begins the
// load. The counts add up and the earliest appearance stands whichever
// counter is taken in first, so that only the chunks' numbers keep the order.
Outcome CountInOrder(const std::vector<detail::OpenSource>& open,
                     std::vector<detail::OwnRead>& reads, AddressCounter& all,
                     const detail::ReadContext& context, bool first, std::uint64_t& nextChunk)
{
    std::vector<OwnCounter> later;
    for (std::size_t i = 0; i < open.size(); ++i) {
        const detail::OpenSource& o = open[i];
        if (reads[i].error) {
            std::rethrow_exception(reads[i].error);
        }
        if (reads[i].done) {
            if (reads[i].counter) {
                later.push_back({std::move(reads[i].counter), nextChunk});
            }
            nextChunk += reads[i].read.chunks;
            continue;
        }
        std::unique_ptr<AddressCounter> own;
        AddressCounter& sink =
            first && i == 0 ? all : *(own = std::make_unique<AddressCounter>(all.Rule()));
        detail::SourceRead read{};
        try {
            read = o.bytes ? detail::ReadStream(o.bytes, sink, nextChunk, context)
                           : detail::ReadDescriptor(o.fd, o.name, sink, nextChunk, context);
        } catch (...) {
            detail::RethrowNamingFile(o, o.oneOfSeveral);
        }
        if (read.outcome == Outcome::Stopped) {
            return Outcome::Stopped;
        }
        nextChunk += read.chunks;
        if (own) {
            all.Absorb(std::move(*own), 0, context.threads);
        }
        context.progress.EndSource(o.size.value_or(0));
    }
    TakeInSideBySide(later, all, context.threads);
    return Outcome::Done;
}

// One batch of sources opened, read and counted into `all`, then closed.
Outcome CountBatch(const std::vector<LoadSource>& sources, std::size_t begin, std::size_t end,
                   AddressCounter& all, const detail::ReadContext& context,
                   std::uint64_t& nextChunk)
{
    std::vector<detail::OpenSource> open = detail::OpenBatch(sources, begin, end);
    std::vector<detail::OwnRead> reads;
    if (detail::ReadSideBySide(open, begin == 0 ? &all : nullptr, all.Rule(), context, reads) ==
        Outcome::Stopped) {
        return Outcome::Stopped;
    }
    EndSideBySide(open, reads, context.progress);
    return CountInOrder(open, reads, all, context, begin == 0, nextChunk);
}

} // namespace

unsigned LoadThreads(const LoadSettings& settings)
{
    return settings.threads != 0 ? settings.threads : parallel::UsableCpuCount();
}

Outcome CountAddresses(const std::vector<LoadSource>& sources, AddressCounter& all,
                       LoadControl* control, const LoadSettings& settings)
{
    // The scan level is chosen here, on the calling thread, before any
    // worker's scanner is made: a forced level this processor lacks fails the
    // load as a whole, from this one place.
    ChosenScanKernels();
    LoadSettings normalised = settings;
    // Below four bytes the first chunk could not hold a whole mark and a unit.
    normalised.chunkSize = std::max<std::size_t>(settings.chunkSize, 4);
    const unsigned threads = LoadThreads(settings);

    const std::vector<detail::SourcePlan> plans = detail::CheckAll(sources);
    const std::uint64_t total = TotalSize(plans);
    if (total == 0 || total >= 2 * normalised.chunkSize) {
        // Started now, they are running by the time the first chunks are
        // handed out; a text too short to share out needs none.
        parallel::PrepareThreads(threads);
    }
    detail::LoadProgress progress(control, total);
    if (progress.Stopped()) {
        return Outcome::Stopped;
    }
    const detail::ReadContext context{progress, normalised, threads};

    // The compressed sources of a batch are decompressed side by side; the
    // batch is counted in before the next one is opened.
    const std::size_t atOnce = detail::OpenAtOnce();
    std::uint64_t nextChunk = 0;
    for (std::size_t begin = 0, end = 0; begin < sources.size(); begin = end) {
        if (begin > 0 && progress.Stopped()) {
            return Outcome::Stopped;
        }
        end = detail::BatchEnd(plans, begin, atOnce);
        if (CountBatch(sources, begin, end, all, context, nextChunk) == Outcome::Stopped) {
            return Outcome::Stopped;
        }
    }
    return Outcome::Done;
}

std::u16string AddressListText(const std::vector<AddressKey>& list)
{
    std::string ascii;
    ascii.reserve(list.size() * (kMaxAddressLength + 2));
    for (const AddressKey key : list) {
        AppendAddress(key, ascii);
        ascii += "\r\n";
    }
    return std::u16string(ascii.begin(), ascii.end());
}

} // namespace core
