#include "core/load/OpenSources.h"

#include "core/Error.h"
#include "core/Messages.h"

#include <string_view>

#include <sys/stat.h>
#include <unistd.h>

namespace core::detail {

namespace {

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

} // namespace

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

} // namespace core::detail
