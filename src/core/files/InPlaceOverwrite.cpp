#include "core/files/InPlaceOverwrite.h"

#include "core/files/FileDescriptor.h"
#include "core/files/FileWriting.h"
#include "core/files/OverwriteLock.h"
#include "core/files/SaveFailure.h"
#include "core/files/SaveSignals.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace core::detail {

namespace {

// The new length on the disk before an old byte is touched.
void Reserve(int fd, std::uint64_t size)
{
    if (size == 0) {
        return;
    }
    if (const int failed = ::posix_fallocate(fd, 0, static_cast<off_t>(size)); failed != 0) {
        throw CannotCreate{failed};
    }
}

} // namespace

void OverwriteInPlace(const std::string& target, std::uint64_t size, const ContentWriter& write)
{
    FileDescriptor file(::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW));
    if (file.get() < 0) {
        throw CannotCreate{errno};
    }
    LockForOverwrite(file.get());
    Reserve(file.get(), size);

    const HeldSignals held;
    const std::uint64_t written = WriteContent(file.get(), write);
    if (::ftruncate(file.get(), static_cast<off_t>(written)) != 0) {
        throw WriteFailed{};
    }
    SyncFile(file.get());
    if (!file.Close()) {
        throw WriteFailed{};
    }
}

} // namespace core::detail
