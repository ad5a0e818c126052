#include "core/load/AddressLoader.h"

#include "core/load/ChunkReader.h"
#include "core/load/CompressedReads.h"
#include "core/load/LoadProgress.h"
#include "core/load/OpenSources.h"
#include "parallel/Workers.h"

#include <algorithm>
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
std::uint64_t TotalSize(const std::vector<detail::OpenSource>& open)
{
    std::uint64_t total = 0;
    for (const detail::OpenSource& o : open) {
        if (!o.size) {
            return 0;
        }
        total += *o.size;
    }
    return total;
}

// The compressed sources were read all at once, their compressed bytes
// counted as they were read: they end as one source of the progress.
void EndCompressedSources(const std::vector<detail::OpenSource>& open,
                          detail::LoadProgress& progress)
{
    std::uint64_t compressedSize = 0;
    bool anyCompressed = false;
    for (const detail::OpenSource& o : open) {
        compressedSize += o.Compressed() ? o.size.value_or(0) : 0;
        anyCompressed = anyCompressed || o.Compressed();
    }
    if (anyCompressed) {
        progress.EndSource(compressedSize);
    }
}

// Every source in the order given into `all`: the compressed ones' counts,
// read before, taken in; the others read now, each on its own, so that a
// start-over forgets only its own addresses.
Outcome CountInOrder(const std::vector<detail::OpenSource>& open,
                     std::vector<detail::OwnRead>& compressed, AddressCounter& all,
                     const detail::ReadContext& context)
{
    std::uint64_t nextChunk = 0;
    for (std::size_t i = 0; i < open.size(); ++i) {
        const detail::OpenSource& o = open[i];
        if (o.Compressed()) {
            all.Absorb(std::move(*compressed[i].counter), nextChunk, context.threads);
            nextChunk += compressed[i].read.chunks;
            compressed[i].counter.reset();
            continue;
        }
        std::unique_ptr<AddressCounter> own;
        AddressCounter& sink = i == 0 ? all : *(own = std::make_unique<AddressCounter>(all.Rule()));
        detail::SourceRead read{};
        try {
            read = o.bytes ? detail::ReadStream(o.bytes, sink, nextChunk, context)
                           : detail::ReadDescriptor(o.fd, o.name, sink, nextChunk, context);
        } catch (...) {
            detail::RethrowNamingFile(o, open.size() > 1);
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
    return Outcome::Done;
}

} // namespace

unsigned LoadThreads(const LoadSettings& settings)
{
    return settings.threads != 0 ? settings.threads : parallel::UsableCpuCount();
}

Outcome CountAddresses(const std::vector<LoadSource>& sources, AddressCounter& all,
                       LoadControl* control, const LoadSettings& settings)
{
    LoadSettings normalised = settings;
    // Below four bytes the first chunk could not hold a whole mark and a unit.
    normalised.chunkSize = std::max<std::size_t>(settings.chunkSize, 4);
    const unsigned threads = LoadThreads(settings);

    std::vector<detail::OpenSource> open = detail::OpenAll(sources);
    const std::uint64_t total = TotalSize(open);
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

    std::vector<detail::OwnRead> compressed;
    if (detail::ReadCompressed(open, all.Rule(), context, compressed) == Outcome::Stopped) {
        return Outcome::Stopped;
    }
    EndCompressedSources(open, progress);
    return CountInOrder(open, compressed, all, context);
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
