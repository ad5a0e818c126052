#include "core/files/ExtendedAttributes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <sys/xattr.h>

namespace core::detail {

namespace {

// A list or a value may grow between asking for its size and reading it.
constexpr int kReadTries = 5;

bool NoAttributesHere(int errorNumber)
{
    return errorNumber == ENOTSUP || errorNumber == ENOSYS;
}

// `read(buffer, size)` as the xattr calls are: with size 0 it gives the size.
template <class Read> std::optional<std::string> ReadSized(Read&& read, int& errorNumber)
{
    for (int attempt = 0; attempt < kReadTries; ++attempt) {
        const ssize_t size = read(nullptr, 0);
        if (size < 0) {
            errorNumber = errno;
            return std::nullopt;
        }
        std::string bytes(static_cast<std::size_t>(size), '\0');
        const ssize_t got = read(bytes.data(), bytes.size());
        if (got >= 0) {
            bytes.resize(static_cast<std::size_t>(got));
            return bytes;
        }
        if (errno != ERANGE) {
            errorNumber = errno;
            return std::nullopt;
        }
    }
    errorNumber = ERANGE;
    return std::nullopt;
}

std::vector<std::string> SplitNames(const std::string& list)
{
    std::vector<std::string> names;
    for (std::size_t begin = 0; begin < list.size();) {
        const std::size_t end = std::min(list.find('\0', begin), list.size());
        if (end > begin) {
            names.emplace_back(list, begin, end - begin);
        }
        begin = end + 1;
    }
    return names;
}

} // namespace

ExtendedAttributes ReadExtendedAttributes(const std::string& path)
{
    ExtendedAttributes read;
    int errorNumber = 0;
    const std::optional<std::string> list =
        ReadSized([&path](char* buffer,
                          std::size_t size) { return ::llistxattr(path.c_str(), buffer, size); },
                  errorNumber);
    if (!list) {
        if (!NoAttributesHere(errorNumber)) {
            read.unread.push_back({{}, errorNumber});
        }
        return read;
    }
    for (std::string& name : SplitNames(*list)) {
        std::optional<std::string> value = ReadSized(
            [&](char* buffer, std::size_t size) {
                return ::lgetxattr(path.c_str(), name.c_str(), buffer, size);
            },
            errorNumber);
        if (value) {
            read.attributes.push_back({std::move(name), std::move(*value)});
        } else if (errorNumber != ENODATA) { // removed since the list was read
            read.unread.push_back({std::move(name), errorNumber});
        }
    }
    return read;
}

int WriteExtendedAttribute(int fd, const ExtendedAttribute& attribute)
{
    const std::size_t size = attribute.value.size();
    std::string present(size, '\0');
    if (::fgetxattr(fd, attribute.name.c_str(), present.data(), size) ==
            static_cast<ssize_t>(size) &&
        present == attribute.value) {
        return 0;
    }
    if (::fsetxattr(fd, attribute.name.c_str(), attribute.value.data(), size, 0) != 0) {
        return errno;
    }
    return 0;
}

} // namespace core::detail
