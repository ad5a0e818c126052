#include "core/files/AtomicFile.h"

#include "core/Error.h"
#include "core/files/FileDescriptor.h"
#include "core/files/FileMetadata.h"
#include "core/files/FileWriting.h"
#include "core/files/InPlaceOverwrite.h"
#include "core/files/LinkResolution.h"
#include "core/files/SaveFailure.h"
#include "core/files/SaveSignals.h"
#include "core/files/SystemText.h"
#include "core/files/TemporaryFile.h"
#include "core/text/Utf.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

using detail::CannotCreate;
using detail::WriteFailed;

// The target's stat where it exists; refused where a save must not replace it.
std::optional<struct stat> ExistingTarget(const std::string& target)
{
    struct stat existing {};
    if (::stat(target.c_str(), &existing) != 0) {
        if (errno != ENOENT) {
            throw CannotCreate{errno};
        }
        return std::nullopt;
    }
    if (S_ISDIR(existing.st_mode)) {
        throw CannotCreate{EISDIR};
    }
    // A FIFO would block the save and a device node must not be swapped for a
    // plain file.
    if (!S_ISREG(existing.st_mode)) {
        throw CannotCreate{EINVAL};
    }
    // Opening a read-only file for writing fails; the rename would quietly
    // replace it instead.
    if (::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) {
        throw CannotCreate{errno};
    }
    return existing;
}

// The temporary file in `folder`, or nothing where the folder takes no new
// files but the target exists: a writable file in a folder we may not add to
// (a shared drop folder, say) can still be saved, only not atomically.
std::optional<detail::TemporaryFile> TemporaryFileOrNone(int folder, bool targetExists)
{
    try {
        return std::optional<detail::TemporaryFile>(std::in_place, folder);
    } catch (const CannotCreate& failure) {
        if (targetExists && (failure.errorNumber == EACCES || failure.errorNumber == EPERM)) {
            return std::nullopt;
        }
        throw;
    }
}

// The temporary file written, given what the target had, and put in its place;
// returns what of the target's attributes was not kept.
std::string ReplaceByTemporary(detail::TemporaryFile& temporary, const std::string& target,
                               const std::optional<struct stat>& existing,
                               const ContentWriter& write)
{
    std::optional<detail::FileMetadata> metadata;
    if (existing) {
        metadata.emplace(target, *existing);
        metadata->KeepOwnerAndMode(temporary.fd());
    } else {
        detail::SetNewFileMode(temporary.fd());
    }
    detail::WriteContent(temporary.fd(), write);
    const std::string notKept = metadata ? metadata->KeepAttributes(temporary.fd()) : "";
    detail::SyncFile(temporary.fd());
    {
        const detail::HeldSignals held;
        temporary.TakePlaceOf(detail::BaseNameOf(target));
    }
    detail::SyncDirectory(detail::DirectoryOf(target));
    return notKept;
}

// Returns what of the target's attributes was not kept.
std::string Replace(const std::string& requestedPath, std::uint64_t size,
                    const ContentWriter& write)
{
    const std::string target = detail::ResolveLinks(requestedPath);
    const std::optional<struct stat> existing = ExistingTarget(target);

    const detail::FileDescriptor folder(
        ::open(detail::DirectoryOf(target).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0) {
        throw CannotCreate{errno};
    }
    std::optional<detail::TemporaryFile> temporary =
        TemporaryFileOrNone(folder.get(), existing.has_value());
    if (!temporary) {
        detail::OverwriteInPlace(target, size, write);
        return {};
    }
    return ReplaceByTemporary(*temporary, target, existing, write);
}

// The path as messages name it: absolute and normalised, as given when that
// fails.
std::filesystem::path FullPath(const std::filesystem::path& path)
{
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    return failed ? path : absolute.lexically_normal();
}

} // namespace

std::string CannotCreateMessage(const std::filesystem::path& path, std::string_view reason)
{
    return MessageText(kCannotCreateMessage, PathText(FullPath(path)), reason);
}

std::string CannotCreateMessage(const std::filesystem::path& path, int errorNumber)
{
    return CannotCreateMessage(path, SystemErrorText(errorNumber));
}

std::string WriteFileReplacing(const std::filesystem::path& path, std::uint64_t size,
                               const ContentWriter& write)
{
    const std::string& nativePath = path.native();
    try {
        // A NUL would silently cut the name short in every system call.
        if (nativePath.empty() || nativePath.find('\0') != std::string::npos) {
            throw CannotCreate{nativePath.empty() ? ENOENT : EINVAL};
        }
        const std::string notKept = Replace(nativePath, size, write);
        return notKept.empty()
                   ? std::string()
                   : MessageText(kAttributesNotKeptMessage, PathText(FullPath(path)), notKept);
    } catch (const CannotCreate& failure) {
        throw Error(!failure.reason.empty() ? CannotCreateMessage(path, failure.reason)
                                            : CannotCreateMessage(path, failure.errorNumber));
    } catch (const WriteFailed&) {
        throw Error(Translated(kStreamWriteError));
    }
}

std::string WriteFileReplacing(const std::filesystem::path& path, std::string_view bytes)
{
    return WriteFileReplacing(path, bytes.size(), [bytes](ByteSink& sink) { sink.Write(bytes); });
}

} // namespace core
