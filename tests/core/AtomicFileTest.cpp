#include "core/AtomicFile.h"

#include "TempFiles.h"
#include "core/Error.h"

#include <csignal>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

using testing_support::ErrorText;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::U16;
using testing_support::WriteBytes;

std::string CannotCreate(const std::filesystem::path& path, const std::string& systemText)
{
    return "Datei \"" + path.string() + "\" kann nicht erstellt werden. " + systemText;
}

// Runs `write` in a child process prepared by `prepare` (limits, identity) so the
// test process keeps its own; ErrorText's report comes back through a pipe.
std::string ErrorInChild(const std::function<void()>& prepare, const std::function<void()>& write)
{
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "pipe failed";
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        prepare();
        const std::string report = ErrorText(write);
        const bool sent = ::write(channel[1], report.data(), report.size()) ==
                          static_cast<ssize_t>(report.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child failed";
    return report;
}

// Root may write anything, so permission refusals are checked as "nobody".
std::string ErrorAsUnprivileged(const std::function<void()>& write)
{
    if (::geteuid() != 0) {
        return ErrorText(write);
    }
    return ErrorInChild(
        [] {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                ::_exit(2);
            }
        },
        write);
}

mode_t ModeOf(const std::filesystem::path& path)
{
    struct stat info {};
    EXPECT_EQ(::stat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

TEST(WriteFileReplacing, ReplacesContentAndKeepsPermissionBits)
{
    TempDir dir;
    const auto target = dir / "list.xml";
    WriteBytes(target, "a longer old content that must vanish entirely");
    ::chmod(target.c_str(), 0640);

    core::WriteFileReplacing(U16(target), "new");

    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(dir.Names(), std::set<std::string>{"list.xml"});
}

TEST(WriteFileReplacing, NewFileGetsModeOfNormalCreate)
{
    TempDir dir;
    const auto target = dir / "banned_ips.xml";
    const mode_t previous = ::umask(027);

    core::WriteFileReplacing(U16(target), std::string("a\0b", 3));

    ::umask(previous);
    EXPECT_EQ(ReadBytes(target), std::string("a\0b", 3));
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(dir.Names(), std::set<std::string>{"banned_ips.xml"});
}

TEST(WriteFileReplacing, LongestNameTheFileSystemTakesCanBeSaved)
{
    TempDir dir;
    const auto target = dir / std::string(255, 'n');

    core::WriteFileReplacing(U16(target), "data");

    EXPECT_EQ(ReadBytes(target), "data");
    EXPECT_EQ(dir.Names(), std::set<std::string>{std::string(255, 'n')});
}

TEST(WriteFileReplacing, EmptyContentGivesEmptyFile)
{
    TempDir dir;
    const auto target = dir / "empty";
    WriteBytes(target, "old");

    core::WriteFileReplacing(U16(target), "");

    EXPECT_TRUE(std::filesystem::is_regular_file(target));
    EXPECT_EQ(ReadBytes(target), "");
}

TEST(WriteFileReplacing, SymbolicLinkKeepsPointingAtReplacedFile)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "real");
    WriteBytes(dir / "real" / "list.xml", "old");
    std::filesystem::create_symlink("real/list.xml", dir / "link.xml");
    std::filesystem::create_symlink("link.xml", dir / "chain.xml");
    std::filesystem::create_symlink("real/missing.xml", dir / "dangling.xml");

    core::WriteFileReplacing(U16(dir / "chain.xml"), "through two links");
    core::WriteFileReplacing(U16(dir / "dangling.xml"), "created behind the link");

    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.xml"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "chain.xml"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.xml"));
    EXPECT_EQ(ReadBytes(dir / "real" / "list.xml"), "through two links");
    EXPECT_EQ(ReadBytes(dir / "real" / "missing.xml"), "created behind the link");
    EXPECT_EQ(dir.Names(),
              (std::set<std::string>{"real", "link.xml", "chain.xml", "dangling.xml"}));
}

TEST(WriteFileReplacing, FileThatCannotBeCreatedIsReported)
{
    TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    WriteBytes(dir / "plain", "x");
    std::filesystem::create_symlink("loop", dir / "loop");
    const struct {
        const char* name;
        std::filesystem::path target;
        const char* systemText;
    } cases[] = {
        {"missing_folder", dir / "no such folder" / "list.xml", "No such file or directory"},
        {"target_is_folder", dir / "folder", "Is a directory"},
        {"file_as_folder", dir / "plain" / "list.xml", "Not a directory"},
        {"link_loop", dir / "loop", "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorText([&] { core::WriteFileReplacing(U16(c.target), "data"); }),
                  CannotCreate(c.target, c.systemText));
    }
    EXPECT_EQ(dir.Names(), (std::set<std::string>{"folder", "plain", "loop"}));
    EXPECT_EQ(ReadBytes(dir / "plain"), "x");
}

TEST(WriteFileReplacing, RelativeNameIsReportedByItsFullPath)
{
    TempDir dir;
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const std::string message =
        ErrorText([] { core::WriteFileReplacing(u"./sub/../missing/list.xml", "data"); });
    std::filesystem::current_path(previous);

    EXPECT_EQ(message, CannotCreate(dir / "missing" / "list.xml", "No such file or directory"));
}

TEST(WriteFileReplacing, NameWithNulIsRefusedRatherThanCut)
{
    TempDir dir;
    const std::u16string path = U16(dir / "list") + std::u16string(1, u'\0') + u".xml";

    EXPECT_NE(ErrorText([&] { core::WriteFileReplacing(path, "data"); }), "no error");
    EXPECT_TRUE(dir.Names().empty());
}

TEST(WriteFileReplacing, ReadOnlyTargetIsRefusedAndKept)
{
    TempDir dir;
    const auto target = dir / "list.xml";
    WriteBytes(target, "keep me");
    ::chmod(target.c_str(), 0444);
    ::chmod(dir.path().c_str(), 0777);

    EXPECT_EQ(ErrorAsUnprivileged([&] { core::WriteFileReplacing(U16(target), "new"); }),
              CannotCreate(target, "Permission denied"));
    EXPECT_EQ(ReadBytes(target), "keep me");
    EXPECT_EQ(ModeOf(target), 0444u);
    EXPECT_EQ(dir.Names(), std::set<std::string>{"list.xml"});
}

TEST(WriteFileReplacing, ReadOnlyFolderIsRefused)
{
    TempDir dir;
    const auto target = dir / "list.xml";
    ::chmod(dir.path().c_str(), 0555);

    EXPECT_EQ(ErrorAsUnprivileged([&] { core::WriteFileReplacing(U16(target), "new"); }),
              CannotCreate(target, "Permission denied"));
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_TRUE(dir.Names().empty());
}

TEST(WriteFileReplacing, WritableFileInReadOnlyFolderIsOverwritten)
{
    TempDir dir;
    const auto target = dir / "list.xml";
    WriteBytes(target, "old content that is longer");
    ::chmod(target.c_str(), 0666);
    ::chmod(dir.path().c_str(), 0555);

    EXPECT_EQ(ErrorAsUnprivileged([&] { core::WriteFileReplacing(U16(target), "new"); }),
              "no error");
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(dir.Names(), std::set<std::string>{"list.xml"});
}

TEST(WriteFileReplacing, FailedWriteKeepsOldContentAndLeavesNoTemporaryFile)
{
    TempDir dir;
    const auto target = dir / "list.xml";
    WriteBytes(target, "old content");
    // Under a file size limit, with SIGXFSZ ignored, the first write is cut short
    // at the limit and the next one fails with EFBIG, as on a full disk.
    const auto limitFileSize = [] {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{100, 100};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            ::_exit(2);
        }
    };

    EXPECT_EQ(ErrorInChild(limitFileSize,
                           [&] { core::WriteFileReplacing(U16(target), std::string(1000, 'x')); }),
              "Stream-Schreibfehler");
    EXPECT_EQ(ReadBytes(target), "old content");
    EXPECT_EQ(dir.Names(), std::set<std::string>{"list.xml"});

    // The same limit lets a document that fits through whole.
    EXPECT_EQ(ErrorInChild(limitFileSize,
                           [&] { core::WriteFileReplacing(U16(target), std::string(100, 'y')); }),
              "no error");
    EXPECT_EQ(ReadBytes(target), std::string(100, 'y'));
}

} // namespace
