#include "core/load/AddressLoader.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/load/ChunkReader.h"
#include "core/load/Decompressors.h"
#include "core/text/TextFile.h"
#include "parallel/Workers.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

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

// A source ready to be read: files are opened before anything is read, so a
// name that cannot be opened fails the load before any work.
struct OpenSource {
    const LoadSource* source;
    std::optional<FileHandle> file;
    int fd = -1;
    std::u16string name;
    std::optional<std::uint64_t> size; // of a regular file, from its offset on
    // Set where the source is read as a stream: a pipe or a stream source
    // (its first bytes, read to recognise it, are handed out again), and any
    // compressed file (its compressed bytes).
    detail::ByteSource bytes;
    const Decompressor* format = nullptr; // none: text
    bool Compressed() const { return format != nullptr; }
};

// Called in a catch block. In a load of several files the decoding fault,
// whose text names no file, is said to be in its file; a load of one file
// keeps the bare text.
[[noreturn]] void RethrowNamingFile(const OpenSource& o, bool severalFiles)
{
    try {
        throw;
    } catch (const Error& error) {
        if (severalFiles && std::string_view(error.what()) == kNoMappingMessage) {
            throw Error(MessageText(kFaultInFileMessage, o.name, kNoMappingMessage));
        }
        throw;
    }
}

std::optional<std::uint64_t> RegularSize(int fd)
{
    struct stat info {};
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (offset < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < offset) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size - offset);
}

// Recognises a compressed source by its first bytes.
void Recognise(OpenSource& o)
{
    std::string head;
    if (o.source->read) {
        o.bytes = WithHead(o.source->read, head);
    } else if (o.size) {
        head.resize(MagicLength());
        const ssize_t got = ::pread(o.fd, head.data(), head.size(), ::lseek(o.fd, 0, SEEK_CUR));
        head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        if (RecogniseFormat(head) != nullptr) {
            o.bytes = [fd = o.fd, name = o.name](char* buffer, std::size_t capacity) {
                return ReadSome(fd, name, buffer, capacity);
            };
        }
    } else {
        o.bytes = WithHead(
            [fd = o.fd, name = o.name](char* buffer, std::size_t capacity) {
                return ReadSome(fd, name, buffer, capacity);
            },
            head);
    }
    o.format = RecogniseFormat(head);
}

std::vector<OpenSource> OpenAll(const std::vector<LoadSource>& sources)
{
    std::vector<OpenSource> open;
    open.reserve(sources.size());
    for (const LoadSource& source : sources) {
        OpenSource& o = open.emplace_back();
        o.source = &source;
        if (source.read) {
            o.name = source.name;
        } else if (source.fd >= 0) {
            o.fd = source.fd;
            o.name = source.name;
        } else {
            o.name = FileNameText(source.path);
            o.file.emplace(OpenRegularFile(source.path, o.name));
            o.fd = o.file->get();
        }
        if (o.fd >= 0) {
            o.size = RegularSize(o.fd);
            if (!o.size) {
                detail::WidenPipe(o.fd);
            }
        }
    }
    for (OpenSource& o : open) {
        Recognise(o);
    }
    return open;
}

// What a source read on its own left: its addresses, numbered from chunk 0.
struct OwnRead {
    std::unique_ptr<AddressCounter> counter;
    detail::SourceRead read{};
};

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

// The compressed sources, each decompressed and scanned on its own, several at
// once: inflating is one thread's work per file, so fourteen rotated logs
// take little more than the largest. Fails with the first failed source's
// error in the order given.
Outcome ReadCompressed(std::vector<OpenSource>& open, KeepRule rule,
                       const detail::ReadContext& context, std::vector<OwnRead>& reads)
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
                detail::LoadProgress progress(&control, 0);
                const detail::ReadContext ownContext{progress, context.settings, each};
                const ByteSource text = o.format->open(
                    [&](char* buffer, std::size_t capacity) {
                        const std::size_t got = o.bytes(buffer, capacity);
                        context.progress.Add(got);
                        return got;
                    },
                    o.name);
                own.counter = std::make_unique<AddressCounter>(rule);
                own.read = detail::ReadStream(text, *own.counter, 0, ownContext);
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

    std::vector<OpenSource> open = OpenAll(sources);
    std::uint64_t total = 0;
    for (const OpenSource& o : open) {
        if (!o.size) {
            total = 0; // a pipe among them: the whole is not known
            break;
        }
        total += *o.size;
    }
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

    std::vector<OwnRead> compressed;
    if (ReadCompressed(open, all.Rule(), context, compressed) == Outcome::Stopped) {
        return Outcome::Stopped;
    }
    // Their compressed bytes were counted as they were read, all at once.
    std::uint64_t compressedSize = 0;
    bool anyCompressed = false;
    for (const OpenSource& o : open) {
        compressedSize += o.Compressed() ? o.size.value_or(0) : 0;
        anyCompressed = anyCompressed || o.Compressed();
    }
    if (anyCompressed) {
        progress.EndSource(compressedSize);
    }

    std::uint64_t nextChunk = 0;
    for (std::size_t i = 0; i < open.size(); ++i) {
        const OpenSource& o = open[i];
        if (o.Compressed()) {
            all.Absorb(*compressed[i].counter, nextChunk);
            nextChunk += compressed[i].read.chunks;
            compressed[i].counter.reset();
            continue;
        }
        // Each source on its own, so that a start-over forgets only its own
        // addresses; the later ones then join the list.
        std::unique_ptr<AddressCounter> own;
        AddressCounter& sink = i == 0 ? all : *(own = std::make_unique<AddressCounter>(all.Rule()));
        detail::SourceRead read{};
        try {
            read = o.bytes ? detail::ReadStream(o.bytes, sink, nextChunk, context)
                           : detail::ReadDescriptor(o.fd, o.name, sink, nextChunk, context);
        } catch (...) {
            RethrowNamingFile(o, open.size() > 1);
        }
        if (read.outcome == Outcome::Stopped) {
            return Outcome::Stopped;
        }
        nextChunk += read.chunks;
        if (own) {
            all.Absorb(*own);
        }
        progress.EndSource(o.size.value_or(0));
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
