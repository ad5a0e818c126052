#include "core/load/OpenSources.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/load/InputFile.h"

#include <algorithm>
#include <string_view>

#include <sys/resource.h>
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

std::vector<SourcePlan> CheckAll(const std::vector<LoadSource>& sources)
{
    std::vector<SourcePlan> plans;
    plans.reserve(sources.size());
    for (const LoadSource& source : sources) {
        SourcePlan& plan = plans.emplace_back();
        if (source.read) {
            plan.stream = true;
        } else if (source.fd >= 0) {
            plan.size = RegularSize(source.fd);
            plan.stream = !plan.size;
        } else if (source.streamsToo) {
            const InputCheck check = CheckInput(source.path, FileNameText(source.path));
            plan.stream = check.stream;
            plan.size = check.size;
        } else {
            const FileHandle file = OpenRegularFile(source.path, FileNameText(source.path));
            plan.size = RegularSize(file.get());
        }
    }
    return plans;
}

std::size_t OpenAtOnce()
{
    constexpr std::size_t kMost = 64;
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return kMost;
    }
    // A quarter leaves the rest to what the process has open besides: its
    // standard descriptors, the rules' files, the output.
    return std::clamp<std::size_t>(static_cast<std::size_t>(limit.rlim_cur / 4), 1, kMost);
}

std::size_t BatchEnd(const std::vector<SourcePlan>& plans, std::size_t begin, std::size_t limit)
{
    bool stream = false;
    std::size_t end = begin;
    for (; end < plans.size() && end - begin < std::max<std::size_t>(limit, 1); ++end) {
        if (plans[end].stream && stream) {
            break;
        }
        stream = stream || plans[end].stream;
    }
    return end;
}

std::vector<OpenSource> OpenBatch(const std::vector<LoadSource>& sources, std::size_t begin,
                                  std::size_t end)
{
    std::vector<OpenSource> open;
    open.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i) {
        const LoadSource& source = sources[i];
        OpenSource& o = open.emplace_back();
        o.source = &source;
        o.oneOfSeveral = sources.size() > 1;
        if (source.read) {
            o.name = source.name;
        } else if (source.fd >= 0) {
            o.fd = source.fd;
            o.name = source.name;
        } else {
            o.name = FileNameText(source.path);
            o.file.emplace(source.streamsToo ? OpenInput(source.path, o.name)
                                             : OpenRegularFile(source.path, o.name));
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

std::vector<OpenSource> OpenAll(const std::vector<LoadSource>& sources)
{
    return OpenBatch(sources, 0, sources.size());
}

[[noreturn]] void RethrowNamingFile(const OpenSource& o, bool severalFiles)
{
    try {
        throw;
    } catch (const Error& error) {
        if ((severalFiles || o.oneOfSeveral) &&
            std::string_view(error.what()) == Translated(kNoMappingMessage)) {
            throw Error(MessageText(kFaultInFileMessage, o.name, kNoMappingMessage));
        }
        throw;
    }
}

} // namespace core::detail
