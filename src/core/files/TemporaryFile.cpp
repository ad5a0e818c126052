#include "core/files/TemporaryFile.h"

#include "core/files/AtomicFile.h"
#include "core/files/SaveFailure.h"
#include "core/files/SaveSignals.h"

#include <cerrno>
#include <fcntl.h>
#include <random>
#include <unistd.h>

namespace core {

namespace {

// ".velmora-" and six random characters: a fixed length, since a name derived
// from the target could pass the file system's name length limit where the
// target's own name does not.
constexpr char kTemporaryPrefix[] = ".velmora-";
constexpr std::size_t kTemporaryNameLength = sizeof kTemporaryPrefix - 1 + 6;
static_assert(kTemporaryNameLength <= detail::kMaxRegisteredNameLength);
constexpr int kTemporaryNameTries = 100;

bool g_namedTemporaryFiles = false;

std::string RandomTemporaryName()
{
    static constexpr char kLetters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // Drawn afresh each time: a generator's state would be shared by forked
    // processes.
    std::random_device generator;
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kLetters - 2);
    std::string name = kTemporaryPrefix;
    while (name.size() < kTemporaryNameLength) {
        name += kLetters[pick(generator)];
    }
    return name;
}

} // namespace

void UseNamedTemporaryFiles(bool named)
{
    g_namedTemporaryFiles = named;
}

namespace detail {

TemporaryFile::TemporaryFile(int folder) : m_folder(folder)
{
    if (!g_namedTemporaryFiles) {
        m_fd = ::openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        if (m_fd >= 0) {
            return;
        }
        // Kernels and file systems without unnamed files.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            throw CannotCreate{errno};
        }
    }
    CreateNamed();
}

TemporaryFile::~TemporaryFile()
{
    if (m_fd >= 0) {
        ::close(m_fd);
    }
    if (!m_name.empty()) {
        ::unlinkat(m_folder, m_name.c_str(), 0);
        UnregisterTemporary();
    }
}

void TemporaryFile::TakePlaceOf(const std::string& name)
{
    if (m_name.empty()) {
        Link();
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        throw WriteFailed{};
    }
    if (::renameat(m_folder, m_name.c_str(), m_folder, name.c_str()) != 0) {
        throw CannotCreate{errno};
    }
    m_name.clear();
    UnregisterTemporary();
}

void TemporaryFile::CreateNamed()
{
    // Between creating the name and registering it, a signal would leave it.
    const HeldSignals held;
    ClaimName([this](const std::string& name) {
        m_fd = ::openat(m_folder, name.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0600);
        return m_fd >= 0;
    });
}

// Through /proc, since linking a descriptor itself (AT_EMPTY_PATH) is for
// privileged programs only.
void TemporaryFile::Link()
{
    const std::string self = "/proc/self/fd/" + std::to_string(m_fd);
    ClaimName([&](const std::string& name) {
        return ::linkat(AT_FDCWD, self.c_str(), m_folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0 ||
               ::linkat(m_fd, "", m_folder, name.c_str(), AT_EMPTY_PATH) == 0;
    });
}

// `create` returns false with errno EEXIST where the name is taken.
template <class Create> void TemporaryFile::ClaimName(Create&& create)
{
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        std::string name = RandomTemporaryName();
        if (create(name)) {
            m_name = std::move(name);
            RegisterTemporary(m_folder, m_name);
            return;
        }
        if (errno != EEXIST) {
            throw CannotCreate{errno};
        }
    }
    throw CannotCreate{EEXIST};
}

} // namespace detail

} // namespace core
