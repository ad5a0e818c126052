#include "core/load/ChunkReader.h"

#include "core/load/OffsetReader.h"
#include "core/text/TextFile.h"

#include <optional>

#include <fcntl.h>
#include <sys/stat.h>

namespace core::detail {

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
