// The file a save writes its document into, beside the target. On Linux it has
// no name until it is complete, so nothing stays behind whatever ends the
// program; where the file system has no unnamed files it is created under a
// name at once, registered for the signal handlers and removed on failure.
// Throws detail::CannotCreate.
#pragma once

#include <string>

namespace core::detail {

class TemporaryFile {
public:
    // errno EACCES or EPERM: the folder (a descriptor) takes no new files.
    explicit TemporaryFile(int folder);
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile();

    int fd() const { return m_fd; }

    // The complete file takes the place of `name` in its folder: named if it
    // has no name yet, closed (which reports delayed write errors, NFS and
    // quotas: WriteFailed), renamed. Called with the signals held.
    void TakePlaceOf(const std::string& name);

private:
    void CreateNamed();
    // Names the unnamed file.
    void Link();
    // Tries random names until `create` makes one, then registers it for the
    // signal handlers.
    template <class Create> void ClaimName(Create&& create);

    int m_folder;
    int m_fd = -1;
    std::string m_name; // empty while the file has no name
};

} // namespace core::detail
