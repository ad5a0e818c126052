#include "core/RuleFile.h"

#include "core/Error.h"
#include "core/SystemText.h"
#include "core/TextDecoder.h"
#include "core/Utf.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>

namespace core {

std::u16string RuleFileName(const std::filesystem::path& path)
{
    std::error_code failed;
    const std::filesystem::path absolute = std::filesystem::absolute(path, failed);
    return PathText(failed ? path : absolute.lexically_normal());
}

void ReadRuleFile(const std::filesystem::path& path,
                  const std::function<void(std::string_view)>& consume)
{
    const std::u16string name = RuleFileName(path);
    // O_NONBLOCK: the open of a FIFO without a writer must not wait; anything
    // but a regular file is refused before a byte is read.
    const FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0) {
        throw Error(CannotOpenText(name, SystemErrorText(errno)));
    }
    if (S_ISDIR(info.st_mode)) {
        throw Error(CannotOpenText(name, SystemErrorText(EISDIR)));
    }
    if (!S_ISREG(info.st_mode)) {
        throw Error(CannotOpenText(name, "Not a regular file"));
    }
    ReadInPieces(file.get(), name, kReadPieceSize, [&](std::string_view bytes) {
        consume(bytes);
        return true;
    });
}

} // namespace core
