#include "core/files/AtomicFile.h"
#include "core/files/FileMetadata.h"

#include "FakeWindow.h"
#include "TempFiles.h"
#include "core/Error.h"
#include "core/documents/BanList.h"
#include "core/text/Utf.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <utility>
#include <vector>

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

struct ChildEnd {
    std::string report; // ErrorText's, when the child got that far
    int status = 0;     // as waitpid gives it
};

// Runs `write` in a child process prepared by `prepare` (limits, identity,
// signals) so the test process keeps its own; ErrorText's report comes back
// through a pipe.
ChildEnd RunInChild(const std::function<void()>& prepare, const std::function<void()>& write)
{
    ChildEnd end;
    int channel[2];
    if (::pipe(channel) != 0) {
        ADD_FAILURE() << "pipe failed";
        return end;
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
    char buffer[256];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        end.report.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(channel[0]);
    ::waitpid(child, &end.status, 0);
    return end;
}

std::string ErrorInChild(const std::function<void()>& prepare, const std::function<void()>& write)
{
    const ChildEnd end = RunInChild(prepare, write);
    EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0) << "child failed";
    return end.report;
}

void BecomeNobody()
{
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) {
        ::_exit(2);
    }
}

void LimitFileSize(rlim_t bytes)
{
    const rlimit limit{bytes, bytes};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) {
        ::_exit(2);
    }
}

// SIGQUIT, SIGXCPU and SIGABRT dump core by default.
void NoCoreDumps()
{
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) {
        ::_exit(2);
    }
}

// `size` bytes of 'n' in pieces of 4 KiB; `midway` runs after the first piece.
core::ContentWriter Pieces(std::size_t size, std::function<void()> midway)
{
    return [size, midway = std::move(midway)](core::ByteSink& sink) {
        const std::string piece(4096, 'n');
        for (std::size_t done = 0; done < size; done += piece.size()) {
            sink.Write(std::string_view(piece).substr(0, std::min(piece.size(), size - done)));
            if (done == 0) {
                midway();
            }
        }
    };
}

// Root may write anything, so permission refusals are checked as "nobody".
std::string ErrorAsUnprivileged(const std::function<void()>& write)
{
    if (::geteuid() != 0) {
        return ErrorText(write);
    }
    return ErrorInChild(BecomeNobody, write);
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

    core::WriteFileReplacing((target), "new");

    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(dir.Names(), std::set<std::string>{"list.xml"});
}

TEST(WriteFileReplacing, NewFileGetsModeOfNormalCreate)
{
    TempDir dir;
    const auto target = dir / "banned_ips.xml";
    const mode_t previous = ::umask(027);

    core::WriteFileReplacing((target), std::string("a\0b", 3));

    ::umask(previous);
    EXPECT_EQ(ReadBytes(target), std::string("a\0b", 3));
    EXPECT_EQ(ModeOf(target), 0640u);
    EXPECT_EQ(dir.Names(), std::set<std::string>{"banned_ips.xml"});
}

TEST(WriteFileReplacing, LongestNameTheFileSystemTakesCanBeSaved)
{
    TempDir dir;
    const auto target = dir / std::string(255, 'n');

    core::WriteFileReplacing((target), "data");

    EXPECT_EQ(ReadBytes(target), "data");
    EXPECT_EQ(dir.Names(), std::set<std::string>{std::string(255, 'n')});
}

TEST(WriteFileReplacing, EmptyContentGivesEmptyFile)
{
    TempDir dir;
    const auto target = dir / "empty";
    WriteBytes(target, "old");

    core::WriteFileReplacing((target), "");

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

    std::filesystem::create_symlink("real", dir / "folder");

    core::WriteFileReplacing((dir / "folder" / ".." / "chain.xml"), "through two links");
    core::WriteFileReplacing((dir / "dangling.xml"), "created behind the link");
    core::WriteFileReplacing((dir / "folder" / "new.xml"), "in the folder behind the link");

    EXPECT_TRUE(std::filesystem::is_symlink(dir / "link.xml"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "chain.xml"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling.xml"));
    EXPECT_EQ(ReadBytes(dir / "real" / "list.xml"), "through two links");
    EXPECT_EQ(ReadBytes(dir / "real" / "missing.xml"), "created behind the link");
    EXPECT_EQ(ReadBytes(dir / "real" / "new.xml"), "in the folder behind the link");
    EXPECT_EQ(dir.Names(),
              (std::set<std::string>{"real", "link.xml", "chain.xml", "dangling.xml", "folder"}));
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
        {"missing_folder", dir / "no such folder" / "list.xml",
         "Datei oder Verzeichnis nicht gefunden"},
        {"target_is_folder", dir / "folder", "Ist ein Verzeichnis"},
        {"file_as_folder", dir / "plain" / "list.xml", "Ist kein Verzeichnis"},
        {"link_loop", dir / "loop", "Zu viele Ebenen aus symbolischen Links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorText([&] { core::WriteFileReplacing((c.target), "data"); }),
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

    EXPECT_EQ(message,
              CannotCreate(dir / "missing" / "list.xml", "Datei oder Verzeichnis nicht gefunden"));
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

    EXPECT_EQ(ErrorAsUnprivileged([&] { core::WriteFileReplacing((target), "new"); }),
              CannotCreate(target, "Keine Berechtigung"));
    EXPECT_EQ(ReadBytes(target), "keep me");
    EXPECT_EQ(ModeOf(target), 0444u);
    EXPECT_EQ(dir.Names(), std::set<std::string>{"list.xml"});
}

TEST(WriteFileReplacing, ReadOnlyFolderIsRefused)
{
    TempDir dir;
    const auto target = dir / "list.xml";
    ::chmod(dir.path().c_str(), 0555);

    EXPECT_EQ(ErrorAsUnprivileged([&] { core::WriteFileReplacing((target), "new"); }),
              CannotCreate(target, "Keine Berechtigung"));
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

    EXPECT_EQ(ErrorAsUnprivileged([&] { core::WriteFileReplacing((target), "new"); }), "no error");
    ::chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(dir.Names(), std::set<std::string>{"list.xml"});
}

TEST(WriteFileReplacing, FailedWriteKeepsOldContentAndLeavesNoTemporaryFile)
{
    TempDir dir;
    const auto target = dir / "list.xml";
    WriteBytes(target, "old content");
    // Under a file size limit, with SIGXFSZ ignored as the front ends have it,
    // the first write is cut short at the limit and the next one fails with
    // EFBIG, as on a full disk.
    const auto limitFileSize = [] {
        core::InstallSaveSignalHandlers();
        LimitFileSize(100);
    };

    EXPECT_EQ(ErrorInChild(limitFileSize,
                           [&] { core::WriteFileReplacing((target), std::string(1000, 'x')); }),
              "Stream-Schreibfehler");
    EXPECT_EQ(ReadBytes(target), "old content");
    EXPECT_EQ(dir.Names(), std::set<std::string>{"list.xml"});

    // The same limit lets a document that fits through whole.
    EXPECT_EQ(ErrorInChild(limitFileSize,
                           [&] { core::WriteFileReplacing((target), std::string(100, 'y')); }),
              "no error");
    EXPECT_EQ(ReadBytes(target), std::string(100, 'y'));
}

// --- Links planted in shared folders ------------------------------------------

TEST(WriteFileReplacing, LinkInSharedFolderIsFollowedOnlyForItsOwnerOrTheFolders)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give links and folders other owners";
    }
    const uid_t self = ::geteuid();
    constexpr uid_t kOther = 65534;
    const struct {
        const char* name;
        mode_t folderMode;
        uid_t folderOwner;
        std::vector<uid_t> chain; // the owners of the links, the saved name's first
        bool dangling;
        bool followed;
    } cases[] = {
        {"own_link", 01777, kOther, {self}, false, true},
        {"folder_owners_link", 01777, kOther, {kOther}, false, true},
        {"foreign_link", 01777, self, {kOther}, false, false},
        {"dangling_foreign_link", 01777, self, {kOther}, true, false},
        {"foreign_link_further_down_the_chain", 01777, self, {self, kOther}, false, false},
        {"foreign_link_in_folder_not_sticky", 0777, self, {kOther}, false, true},
        {"foreign_link_in_sticky_folder_others_cannot_write", 01755, self, {kOther}, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto shared = dir / "shared";
        std::filesystem::create_directory(shared);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, 0), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        const auto victim = dir / "victim.xml";
        if (!c.dangling) {
            WriteBytes(victim, "victim's own");
        }
        // banned_ips.xml -> hop1 -> ... -> victim.xml
        std::set<std::string> links;
        for (std::size_t i = 0; i < c.chain.size(); ++i) {
            const std::string name = i == 0 ? "banned_ips.xml" : "hop" + std::to_string(i);
            const bool last = i + 1 == c.chain.size();
            std::filesystem::create_symlink(
                last ? victim : shared / ("hop" + std::to_string(i + 1)), shared / name);
            ASSERT_EQ(::lchown((shared / name).c_str(), c.chain[i], 0), 0);
            links.insert(name);
        }

        const std::string error =
            ErrorText([&] { core::WriteFileReplacing(shared / "banned_ips.xml", "document"); });

        EXPECT_EQ(dir.Names(), c.followed || !c.dangling
                                   ? (std::set<std::string>{"shared", "victim.xml"})
                                   : std::set<std::string>{"shared"});
        EXPECT_EQ(std::filesystem::is_symlink(shared / "banned_ips.xml"), true);
        EXPECT_EQ(TempDir::NamesIn(shared), links);
        if (c.followed) {
            EXPECT_EQ(error, "no error");
            EXPECT_EQ(ReadBytes(victim), "document");
        } else {
            EXPECT_EQ(
                error,
                CannotCreate(
                    shared / "banned_ips.xml",
                    "Symbolischer Link in einem gemeinsam genutzten Ordner wird nicht verfolgt"));
            if (!c.dangling) {
                EXPECT_EQ(ReadBytes(victim), "victim's own");
            }
        }
    }
}

// The same rule for a link to a folder on the way to the name.
TEST(WriteFileReplacing, FolderLinkInSharedFolderIsFollowedOnlyForItsOwnerOrTheFolders)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give links and folders other owners";
    }
    constexpr uid_t kOther = 65534;
    const struct {
        const char* name;
        uid_t linkOwner;
        bool followed;
    } cases[] = {
        {"own_folder_link", ::geteuid(), true},
        {"foreign_folder_link", kOther, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto shared = dir / "shared";
        std::filesystem::create_directory(shared);
        ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
        std::filesystem::create_directory(dir / "victims");
        WriteBytes(dir / "victims" / "list.xml", "victim's own");
        std::filesystem::create_symlink("../victims", shared / "reports");
        ASSERT_EQ(::lchown((shared / "reports").c_str(), c.linkOwner, 0), 0);
        const auto saved = shared / "reports" / "list.xml";

        const std::string error = ErrorText([&] { core::WriteFileReplacing(saved, "document"); });

        EXPECT_EQ(
            error,
            c.followed
                ? "no error"
                : CannotCreate(
                      shared / "reports" / "list.xml",
                      "Symbolischer Link in einem gemeinsam genutzten Ordner wird nicht verfolgt"));
        EXPECT_EQ(ReadBytes(dir / "victims" / "list.xml"),
                  c.followed ? "document" : "victim's own");
        EXPECT_EQ(TempDir::NamesIn(dir / "victims"), std::set<std::string>{"list.xml"});
    }
}

// --- The in-place overwrite of a file in a folder that takes no new files --

TEST(WriteFileReplacing, InPlaceOverwriteReservesTheNewLengthFirst)
{
    const std::string old = "old content, 26 bytes long";
    const struct {
        const char* name;
        std::size_t size;
        rlim_t fileLimit;
        std::string error; // empty: saved
    } cases[] = {
        {"shorter", 3, RLIM_INFINITY, ""},
        {"longer", 20000, RLIM_INFINITY, ""},
        {"empty", 0, RLIM_INFINITY, ""},
        {"longer_than_the_disk_takes", 20000, 100, "Die Datei ist zu groß"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto target = dir / "list.xml";
        WriteBytes(target, old);
        ::chmod(target.c_str(), 0666);
        ::chmod(dir.path().c_str(), 0555);

        const std::string error = ErrorInChild(
            [&] {
                core::InstallSaveSignalHandlers();
                LimitFileSize(c.fileLimit);
                BecomeNobody();
            },
            [&] { core::WriteFileReplacing(target, c.size, Pieces(c.size, [] {})); });

        ::chmod(dir.path().c_str(), 0700);
        EXPECT_EQ(error, c.error.empty() ? "no error" : CannotCreate(target, c.error));
        EXPECT_TRUE(ReadBytes(target) == (c.error.empty() ? std::string(c.size, 'n') : old))
            << "file holds " << ReadBytes(target).size() << " bytes";
        EXPECT_EQ(dir.Names(), std::set<std::string>{"list.xml"});
    }
}

TEST(WriteFileReplacing, SignalDuringInPlaceOverwriteEndsTheProgramAfterIt)
{
    for (const auto& [handlers, signalNumber] :
         {std::pair{false, SIGTERM}, std::pair{true, SIGTERM}, std::pair{false, SIGUSR1},
          std::pair{true, SIGUSR1}}) {
        SCOPED_TRACE(std::string(handlers ? "save handlers, " : "default action, ") +
                     ::strsignal(signalNumber));
        TempDir dir;
        const auto target = dir / "list.xml";
        WriteBytes(target, "old content");
        ::chmod(target.c_str(), 0666);
        ::chmod(dir.path().c_str(), 0555);

        const ChildEnd end = RunInChild(
            [&] {
                if (handlers) {
                    core::InstallSaveSignalHandlers();
                }
                BecomeNobody();
            },
            [&] {
                core::WriteFileReplacing(target, 20000,
                                         Pieces(20000, [signalNumber] { ::raise(signalNumber); }));
            });

        ::chmod(dir.path().c_str(), 0700);
        EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == signalNumber);
        EXPECT_TRUE(ReadBytes(target) == std::string(20000, 'n')) << "not the whole new content";
    }
}

// --- Signals while the temporary file is written ---------------------------

TEST(WriteFileReplacing, SignalDuringSaveLeavesNoTemporaryFile)
{
    const struct {
        const char* name;
        bool named; // the way of file systems without unnamed files
        int signal;
        bool ignoredBefore;
    } cases[] = {
        {"sigint", false, SIGINT, false},
        {"sigterm", false, SIGTERM, false},
        {"sighup", false, SIGHUP, false},
        {"sigkill", false, SIGKILL, false},
        {"named_sigint", true, SIGINT, false},
        {"named_sigterm", true, SIGTERM, false},
        {"named_sighup", true, SIGHUP, false},
        {"ignored_sighup_stays_ignored", false, SIGHUP, true},
        // Every other signal whose default action ends the program.
        {"named_sigquit", true, SIGQUIT, false},
        {"named_sigusr1", true, SIGUSR1, false},
        {"named_sigalrm", true, SIGALRM, false},
        {"named_sigxcpu", true, SIGXCPU, false},
        {"named_sigpipe", true, SIGPIPE, false},
        {"named_sigabrt", true, SIGABRT, false},
        {"named_first_real_time_signal", true, SIGRTMIN, false},
        {"named_ignored_sigusr1_stays_ignored", true, SIGUSR1, true},
    };
    constexpr int kWrongTemporary = 3;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto target = dir / "list.xml";
        WriteBytes(target, "old content");

        const ChildEnd end = RunInChild(
            [&] {
                NoCoreDumps();
                if (c.ignoredBefore) {
                    ::signal(c.signal, SIG_IGN);
                }
                core::InstallSaveSignalHandlers();
                core::UseNamedTemporaryFiles(c.named);
            },
            [&] {
                core::WriteFileReplacing(target, 20000, Pieces(20000, [&] {
                                             // Named only where it has to be.
                                             if (dir.Names().size() != (c.named ? 2u : 1u)) {
                                                 ::_exit(kWrongTemporary);
                                             }
                                             ::raise(c.signal);
                                         }));
            });

        if (c.ignoredBefore) {
            EXPECT_TRUE(WIFEXITED(end.status) && WEXITSTATUS(end.status) == 0);
            EXPECT_EQ(end.report, "no error");
            EXPECT_TRUE(ReadBytes(target) == std::string(20000, 'n')) << "not the new content";
        } else {
            EXPECT_TRUE(WIFSIGNALED(end.status) && WTERMSIG(end.status) == c.signal)
                << "status " << end.status;
            EXPECT_EQ(ReadBytes(target), "old content");
        }
        EXPECT_EQ(dir.Names(), std::set<std::string>{"list.xml"});
    }
}

// --- Extended attributes of a replaced file ----------------------------------

std::optional<std::string> AttributeOf(const std::filesystem::path& path, const char* name)
{
    std::string value(256, '\0');
    const ssize_t size = ::getxattr(path.c_str(), name, value.data(), value.size());
    if (size < 0) {
        return std::nullopt;
    }
    value.resize(static_cast<std::size_t>(size));
    return value;
}

// The ACLs are checked by the command line's tests, with setfacl.
TEST(WriteFileReplacing, ReplacedFileKeepsItsExtendedAttributes)
{
    TempDir dir;
    const auto target = dir / "list.xml";
    WriteBytes(target, "old");
    const std::string binary("\0\x01\xFFvalue", 8);
    if (::setxattr(target.c_str(), "user.binary", binary.data(), binary.size(), 0) != 0) {
        GTEST_SKIP() << "the file system takes no user.* attributes: " << std::strerror(errno);
    }
    ASSERT_EQ(::setxattr(target.c_str(), "user.empty", "", 0, 0), 0);

    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named temporary file" : "unnamed temporary file");
        core::UseNamedTemporaryFiles(named);
        const std::string warning = core::WriteFileReplacing(target, "new");
        core::UseNamedTemporaryFiles(false);

        EXPECT_EQ(warning, "");
        EXPECT_EQ(ReadBytes(target), "new");
        EXPECT_EQ(AttributeOf(target, "user.binary"), binary);
        EXPECT_EQ(AttributeOf(target, "user.empty"), "");
    }
}

// Where an ACL cannot be carried over, the file's group keeps what the ACL
// gave it: the bits the replacing file starts with must be its group entry
// under the mask, not the mask that stat shows in the group's place.
TEST(OwningGroupBits, AreTheGroupEntryUnderTheMask)
{
    const struct {
        const char* name;
        const char* acl; // for setfacl --set
        mode_t bits;
    } cases[] = {
        {"mask_wider_than_the_group", "u::rw,g::r,o::-,u:65534:rw,m::rw", 04},
        {"mask_narrower_than_the_group", "u::rw,g::rw,o::-,g:65534:r,m::r", 04},
        {"group_without_rights", "u::rw,g::-,o::r,u:65534:rwx,m::rwx", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto file = dir / "list.xml";
        WriteBytes(file, "content");
        const std::string command =
            "setfacl --set '" + std::string(c.acl) + "' '" + file.string() + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0) {
            GTEST_SKIP() << "setfacl is missing or the file system takes no ACLs";
        }
        const std::optional<std::string> acl = AttributeOf(file, "system.posix_acl_access");
        ASSERT_TRUE(acl.has_value());
        EXPECT_EQ(core::detail::OwningGroupBits(*acl), c.bits);
    }
    EXPECT_EQ(core::detail::OwningGroupBits("not an ACL"), 0u);
}

// A file capability is the one attribute any file system with attributes has
// that only a privileged process may give: another user's save says it was
// not kept, and keeps the rest.
TEST(WriteFileReplacing, AttributeThatCannotBeKeptIsReportedAndTheSaveGoesOn)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "needs root to give a file a capability";
    }
    TempDir dir;
    ::chmod(dir.path().c_str(), 0777);
    const auto target = dir / "list.xml";
    WriteBytes(target, "old");
    ::chmod(target.c_str(), 0666);
    // Revision 2, CAP_NET_BIND_SERVICE permitted.
    const unsigned char capability[20] = {0, 0, 0, 2, 0, 4, 0, 0};
    if (::setxattr(target.c_str(), "security.capability", capability, sizeof capability, 0) != 0 ||
        ::setxattr(target.c_str(), "user.origin", "test", 4, 0) != 0) {
        GTEST_SKIP() << "the file system takes no such attributes: " << std::strerror(errno);
    }

    const std::string report = ErrorInChild(BecomeNobody, [&] {
        const std::string warning = core::WriteFileReplacing(target, "new");
        throw core::Error("warning: " + warning);
    });

    EXPECT_EQ(report,
              "warning: Erweiterte Attribute von \"" + target.string() +
                  "\" nicht übernommen: security.capability: Die Operation ist nicht erlaubt");
    EXPECT_EQ(ReadBytes(target), "new");
    EXPECT_EQ(AttributeOf(target, "user.origin"), "test");
    EXPECT_EQ(AttributeOf(target, "security.capability"), std::nullopt);
    EXPECT_EQ(ModeOf(target), 0666u);

    // The window's export says so too, after the document is saved.
    if (::setxattr(target.c_str(), "security.capability", capability, sizeof capability, 0) != 0) {
        GTEST_SKIP() << "the capability cannot be given again: " << std::strerror(errno);
    }
    const std::string shown = ErrorInChild(BecomeNobody, [&] {
        testing_support::FakeWindow window;
        window.memo = u"1.2.3.4\r\n";
        window.saveDialog.ConfirmWith(core::FromUtf8(target.string()));
        core::ExportBanList(window, core::BanListKind::Banned);
        throw core::Error(window.warnings.size() == 1 ? core::ToUtf8(window.warnings[0])
                                                      : "no single warning");
    });
    EXPECT_EQ(shown,
              "Erweiterte Attribute von \"" + target.string() +
                  "\" nicht übernommen: security.capability: Die Operation ist nicht erlaubt");
    EXPECT_NE(ReadBytes(target).find("1.2.3.4"), std::string::npos);
}

// --- Names that are not UTF-8 ---------------------------------------------

TEST(WriteFileReplacing, NameThatIsNotUtf8IsWrittenAndReportedByItsOwnBytes)
{
    TempDir dir;
    core::WriteFileReplacing(dir / "out\xE9.xml", "data");
    EXPECT_EQ(dir.Names(), std::set<std::string>{"out\xE9.xml"});
    EXPECT_EQ(ReadBytes(dir / "out\xE9.xml"), "data");

    EXPECT_EQ(
        ErrorText([&] { core::WriteFileReplacing(dir / "caf\xE9" / "x.xml", "data"); }),
        "Datei \"" + dir.path().string() +
            "/caf\\xE9/x.xml\" kann nicht erstellt werden. Datei oder Verzeichnis nicht gefunden");
}

} // namespace
