#include "core/AddressLoader.h"

#include "core/ChunkReader.h"
#include "core/TextFile.h"
#include "core/Workers.h"

#include <algorithm>
#include <memory>
#include <optional>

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
};

std::optional<std::uint64_t> RegularSize(int fd)
{
    struct stat info {};
    const off_t offset = ::lseek(fd, 0, SEEK_CUR);
    if (offset < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < offset) {
        return std::nullopt;
    }
    return static_cast<std::uint64_t>(info.st_size - offset);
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
            continue;
        }
        if (source.fd >= 0) {
            o.fd = source.fd;
            o.name = source.name;
        } else {
            o.name = FileNameText(source.path);
            o.file.emplace(OpenRegularFile(source.path, o.name));
            o.fd = o.file->get();
        }
        o.size = RegularSize(o.fd);
    }
    return open;
}

} // namespace

std::vector<AddressKey> LoadAddressList(const std::vector<LoadSource>& sources,
                                        LoadControl* control, const LoadSettings& settings)
{
    LoadSettings normalised = settings;
    // Below four bytes the first chunk could not hold a whole mark and a unit.
    normalised.chunkSize = std::max<std::size_t>(settings.chunkSize, 4);
    const unsigned threads = settings.threads != 0 ? settings.threads : UsableCpuCount();

    const std::vector<OpenSource> open = OpenAll(sources);
    std::uint64_t total = 0;
    for (const OpenSource& o : open) {
        if (!o.size) {
            total = 0; // a pipe among them: the whole is not known
            break;
        }
        total += *o.size;
    }
    detail::LoadProgress progress(control, total);
    progress.ThrowIfStopped();
    const detail::ReadContext context{progress, normalised, threads};

    ExactlyOnceFilter all;
    std::uint64_t nextChunk = 0;
    for (std::size_t i = 0; i < open.size(); ++i) {
        const OpenSource& o = open[i];
        // Each source on its own, so that a start-over forgets only its own
        // addresses; the later ones then join the list.
        std::unique_ptr<ExactlyOnceFilter> own;
        ExactlyOnceFilter& sink = i == 0 ? all : *(own = std::make_unique<ExactlyOnceFilter>());
        const detail::SourceRead read =
            o.source->read ? detail::ReadStream(o.source->read, o.name, sink, nextChunk, context)
                           : detail::ReadDescriptor(o.fd, o.name, sink, nextChunk, context);
        nextChunk += read.chunks;
        if (own) {
            all.Absorb(*own);
        }
        progress.EndSource(o.size.value_or(0));
    }
    return all.Result(threads);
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
