#include "core/files/LinkResolution.h"

#include "core/Messages.h"
#include "core/files/SaveFailure.h"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace core::detail {

namespace {

// Linux's own limit for links followed in one path.
constexpr int kMaxLinkHops = 40;

void RequireTrustedLink(const std::string& link, const struct stat& linkInfo)
{
    if (linkInfo.st_uid == ::geteuid()) {
        return;
    }
    struct stat folder {};
    if (::stat(DirectoryOf(link).c_str(), &folder) != 0) {
        throw CannotCreate{errno};
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    if (shared && folder.st_uid != linkInfo.st_uid) {
        throw CannotCreate{EPERM, kSharedFolderLinkReason};
    }
}

std::string ReadLink(const std::string& link, const struct stat& info)
{
    std::string target(static_cast<std::size_t>(info.st_size) + 1, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length < 0) {
        throw CannotCreate{errno};
    }
    target.resize(static_cast<std::size_t>(length));
    return target;
}

// Pushes the names of `path` so that the first comes off the back first.
void PushNames(std::string_view path, std::vector<std::string>& pending)
{
    std::vector<std::string> names;
    for (std::size_t begin = 0; begin <= path.size();) {
        const std::size_t slash = std::min(path.find('/', begin), path.size());
        if (slash > begin) {
            names.emplace_back(path.substr(begin, slash - begin));
        }
        begin = slash + 1;
    }
    pending.insert(pending.end(), names.rbegin(), names.rend());
}

// The walk through a path one name at a time: `resolved` holds the folders
// resolved so far ("" is the root, "." the current folder), `pending` the
// names still to go, a link's target's names pushed in its place.
class LinkWalk {
public:
    explicit LinkWalk(const std::string& path) : m_resolved(path.starts_with('/') ? "" : ".")
    {
        PushNames(path, m_pending);
    }

    std::string Run()
    {
        while (!m_pending.empty()) {
            std::string name = std::move(m_pending.back());
            m_pending.pop_back();
            if (!Step(name)) {
                break;
            }
        }
        return m_resolved;
    }

private:
    // False when the walk is done early: the last name is a new file.
    bool Step(const std::string& name)
    {
        if (name == ".") {
            return true;
        }
        // Within folders free of links, ".." is the folder above.
        if (name == ".." && !m_resolved.empty() && m_resolved != "." &&
            !m_resolved.ends_with("/..")) {
            m_resolved.erase(m_resolved.rfind('/'));
            return true;
        }
        const std::string next = m_resolved + "/" + name;
        struct stat info {};
        if (::lstat(next.c_str(), &info) != 0) {
            if (errno == ENOENT && m_pending.empty()) {
                m_resolved = next;
                return false;
            }
            throw CannotCreate{errno};
        }
        if (S_ISLNK(info.st_mode)) {
            FollowLink(next, info);
        } else {
            m_resolved = next;
        }
        return true;
    }

    void FollowLink(const std::string& link, const struct stat& info)
    {
        if (++m_hops > kMaxLinkHops) {
            throw CannotCreate{ELOOP};
        }
        RequireTrustedLink(link, info);
        const std::string target = ReadLink(link, info);
        if (target.starts_with('/')) {
            m_resolved.clear();
        }
        PushNames(target, m_pending);
    }

    std::string m_resolved;
    std::vector<std::string> m_pending;
    int m_hops = 0;
};

} // namespace

std::string ResolveLinks(const std::string& path)
{
    const std::string resolved = LinkWalk(path).Run();
    if (resolved.empty()) {
        return "/";
    }
    // A name that ends in a slash must stay a folder's name.
    return path.ends_with('/') ? resolved + "/" : resolved;
}

std::string DirectoryOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string BaseNameOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace core::detail
