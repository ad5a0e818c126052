// The loader's inputs: many more sources than it holds open at once, and the
// names that stand for streams.
#include "GzipSample.h"
#include "Loads.h"
#include "ReferenceList.h"
#include "TempFiles.h"

#include "core/Messages.h"
#include "core/load/InputFile.h"
#include "core/load/OpenSources.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using testing_support::TempDir;
using testing_support::Texts;
using testing_support::WriteSample;

class RecordingControl : public core::LoadControl {
public:
    void Progress(std::uint64_t done, std::uint64_t total) override
    {
        std::lock_guard lock(mutex);
        reports.emplace_back(done, total);
    }
    bool Stopped() override { return false; }

    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
};

std::u16string Address(std::size_t i)
{
    return u"10.0." + core::FromUtf8(std::to_string(i / 256) + "." + std::to_string(i % 256));
}

// Sources well past the number held open at once, opened batch by batch:
// one log in the order given, gzip and text and a stream mixed, the progress
// ending at the sum of the files' sizes; a decoding fault in the last batch,
// where that file stands alone, still names its file.
TEST(LoadInputs, SourcesPastTheOpenLimitAreOneLogInOrder)
{
    TempDir dir;
    // The files and the bad one below make three full batches and one of
    // the bad one alone.
    const std::size_t count = 3 * core::detail::OpenAtOnce() + 1;
    std::vector<core::LoadSource> sources;
    std::vector<std::u16string> want;
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string text = core::ToUtf8(Address(i)) + " and 192.0.2.1\n";
        want.push_back(Address(i));
        if (i == count / 2) {
            sources.push_back(core::LoadSource::Stream(
                [text, at = std::size_t{0}](char* buffer, std::size_t capacity) mutable {
                    const std::size_t n = text.copy(buffer, capacity, at);
                    at += n;
                    return n;
                },
                u"-"));
            continue;
        }
        const std::string bytes = i % 3 == 0 ? text : testing_support::GzipMember(text);
        total += bytes.size();
        sources.push_back(core::LoadSource::File(WriteSample(dir, std::to_string(i), bytes)));
    }
    // The stream leaves the total unknown; without it, the files' sizes add up.
    std::vector<core::LoadSource> files = sources;
    files.erase(files.begin() + static_cast<std::ptrdiff_t>(count / 2));
    RecordingControl control;
    EXPECT_EQ(Texts(testing_support::LoadAddressList(sources)), want);
    want.erase(want.begin() + static_cast<std::ptrdiff_t>(count / 2));
    EXPECT_EQ(Texts(testing_support::LoadAddressList(files, &control)), want);
    ASSERT_FALSE(control.reports.empty());
    EXPECT_EQ(control.reports.back(), std::make_pair(total, total));

    const auto bad = WriteSample(dir, "bad",
                                 testing_support::GzipMember("\xEF\xBB\xBF"
                                                             "1.2.3.4 \xC3\x28\n"));
    files.push_back(core::LoadSource::File(bad));
    EXPECT_EQ(testing_support::ErrorText([&] { testing_support::LoadAddressList(files); }),
              "Datei \"" + bad.native() + "\": " + core::Translated(core::kNoMappingMessage));
}

// The window's files stay regular files: a FIFO is refused at once, where
// the command line's inputs wait for its writer and read it.
TEST(LoadInputs, OnlyTheCommandLinesInputsReadAFifo)
{
    TempDir dir;
    const auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(testing_support::ErrorText(
                  [&] { testing_support::LoadAddressList({core::LoadSource::File(fifo)}); }),
              "Datei " + fifo.native() + " kann nicht geöffnet werden. " +
                  core::Translated(core::kNotRegularFileReason));

    std::thread writer([&] { testing_support::WriteBytes(fifo, "1.1.1.1\n2.2.2.2\n1.1.1.1\n"); });
    const auto list = testing_support::LoadAddressList({core::LoadSource::Input(fifo)});
    writer.join();
    EXPECT_EQ(Texts(list), std::vector<std::u16string>{u"2.2.2.2"});
}

TEST(LoadInputs, NamesOfOpenDescriptors)
{
    const std::string own = "/proc/" + std::to_string(::getpid()) + "/fd/";
    const std::pair<std::string, std::optional<int>> cases[] = {
        {"/dev/stdin", 0},
        {"/dev/fd/7", 7},
        {"/proc/self/fd/12", 12},
        {"/proc/thread-self/fd/3", 3},
        {own + "4", 4},
        {"/dev/fd/", std::nullopt},
        {"/dev/fd/3x", std::nullopt},
        {"/dev/fd/+3", std::nullopt},
        {"/dev/fd/-3", std::nullopt},
        {"/dev/fd/99999999999", std::nullopt},
        {"/dev/stdin/", std::nullopt},
        {"dev/fd/3", std::nullopt},
        {"/proc/self/fd/3/", std::nullopt},
        {"/proc/" + std::to_string(::getpid() + 1) + "/fd/3", std::nullopt},
    };
    for (const auto& [name, fd] : cases) {
        EXPECT_EQ(core::NamedDescriptor(name), fd) << name;
    }
}

} // namespace
