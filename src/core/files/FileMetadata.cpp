#include "core/files/FileMetadata.h"

#include "core/Messages.h"
#include "core/files/SaveFailure.h"
#include "core/files/SystemText.h"
#include "core/text/Utf.h"

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace core::detail {

namespace {

constexpr char kAccessAclName[] = "system.posix_acl_access";

// The kernel's ACL as an attribute value (linux/posix_acl_xattr.h): a 4-byte
// version, then entries of tag (2 bytes), permissions (2) and id (4), all
// little-endian.
constexpr std::uint32_t kAclVersion = 2;
constexpr std::size_t kAclHeaderSize = 4;
constexpr std::size_t kAclEntrySize = 8;
constexpr std::uint16_t kAclGroupObject = 0x04;
constexpr std::uint16_t kAclMask = 0x10;

std::uint32_t LittleEndian(std::string_view bytes, std::size_t at, std::size_t width)
{
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    }
    return value;
}

mode_t CurrentUmask()
{
    // umask can only be read by setting it; the program's file work all runs on
    // its one user-interface thread.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// "name: reason" for the message; names as file names are shown.
std::string FailureText(const AttributeFailure& failure)
{
    const std::string name = failure.name.empty()
                                 ? std::string("(list)")
                                 : ToUtf8(PathText(std::filesystem::path(failure.name)));
    return name + ": " + SystemErrorText(failure.errorNumber);
}

} // namespace

FileMetadata::FileMetadata(const std::string& path, const struct stat& info)
    : m_info(info), m_attributes(ReadExtendedAttributes(path))
{
}

void FileMetadata::KeepOwnerAndMode(int fd)
{
    [[maybe_unused]] const int ownerKept = ::fchown(fd, m_info.st_uid, m_info.st_gid);
    mode_t mode = m_info.st_mode & 0777;
    for (const ExtendedAttribute& attribute : m_attributes.attributes) {
        if (attribute.name == kAccessAclName) {
            mode = (mode & ~mode_t{070}) | (OwningGroupBits(attribute.value) << 3);
        }
    }
    m_modeKept = ::fchmod(fd, mode) == 0;
}

std::string FileMetadata::KeepAttributes(int fd) const
{
    std::vector<AttributeFailure> failures = m_attributes.unread;
    const ExtendedAttribute* acl = nullptr;
    for (const ExtendedAttribute& attribute : m_attributes.attributes) {
        if (attribute.name == kAccessAclName) {
            acl = &attribute;
        } else if (const int failed = WriteExtendedAttribute(fd, attribute); failed != 0) {
            failures.push_back({attribute.name, failed});
        }
    }
    if (acl != nullptr) {
        if (const int failed = WriteExtendedAttribute(fd, *acl); failed != 0) {
            failures.push_back({acl->name, failed});
        }
    }
    if (failures.empty()) {
        return {};
    }
    if (!m_modeKept) {
        throw CannotCreate{EPERM, kAttributesNotKeptReason};
    }
    std::string text;
    for (const AttributeFailure& failure : failures) {
        text += (text.empty() ? "" : ", ") + FailureText(failure);
    }
    return text;
}

mode_t OwningGroupBits(std::string_view acl)
{
    if (acl.size() < kAclHeaderSize || (acl.size() - kAclHeaderSize) % kAclEntrySize != 0 ||
        LittleEndian(acl, 0, 4) != kAclVersion) {
        return 0;
    }
    mode_t group = 0;
    mode_t mask = 07;
    for (std::size_t at = kAclHeaderSize; at < acl.size(); at += kAclEntrySize) {
        const auto tag = static_cast<std::uint16_t>(LittleEndian(acl, at, 2));
        const auto permissions = static_cast<mode_t>(LittleEndian(acl, at + 2, 2) & 07);
        if (tag == kAclGroupObject) {
            group = permissions;
        } else if (tag == kAclMask) {
            mask = permissions;
        }
    }
    return group & mask;
}

void SetNewFileMode(int fd)
{
    // Best effort, as for a replaced file.
    [[maybe_unused]] const int modeSet = ::fchmod(fd, 0666 & ~CurrentUmask());
}

} // namespace core::detail
