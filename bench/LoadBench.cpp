// Loading an address list: the pipeline (LoadList) on generated access logs and on
// plain lists (one address per line, LF or CR LF), on every CPU and on one
// (throughput counts the file's bytes), and the whole "Open IP Liste" run on a
// million addresses. peak_rss_mib is the process's high-water mark so far: run
// one benchmark per process (--benchmark_filter) for a figure of its own; one
// far below the file's size shows that the file is never held whole.
// The size in MiB is the first argument, the thread count (0: all) the second.
#include <benchmark/benchmark.h>

#include "Loads.h"
#include "LogGenerator.h"
#include "core/load/AddressFile.h"
#include "core/pipeline/LoadList.h"
#include "core/text/Utf.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

namespace {

// Sample files live for the whole run and go when it ends. They are written
// piece by piece, so that the peak memory is the reader's, not the writer's.
class SampleFile {
public:
    explicit SampleFile(const std::function<void(std::ofstream&)>& write)
    {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "velmora-bench-XXXXXX").string();
        const int fd = ::mkstemp(pattern.data());
        if (fd < 0) {
            std::perror("mkstemp");
            std::exit(1);
        }
        ::close(fd);
        m_path = pattern;
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        write(out);
        out.close();
        m_size = std::filesystem::file_size(m_path);
    }
    SampleFile(const SampleFile&) = delete;
    SampleFile& operator=(const SampleFile&) = delete;
    ~SampleFile() { std::filesystem::remove(m_path); }

    const std::filesystem::path& Path() const { return m_path; }
    std::size_t Size() const { return m_size; }

private:
    std::filesystem::path m_path;
    std::size_t m_size = 0;
};

void Put(std::ofstream& out, std::string_view bytes)
{
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

enum class Form { Ansi, Utf8Mark, Utf16Le, ListLf, ListCrLf };

// The generated log (ASCII) in the given form, about `bytes` of log text.
void WriteLog(std::ofstream& out, std::size_t bytes, Form form)
{
    if (form == Form::Utf8Mark) {
        Put(out, "\xEF\xBB\xBF");
    } else if (form == Form::Utf16Le) {
        Put(out, "\xFF\xFE");
    }
    bench::LogGenerator generator;
    std::string lines;
    std::string wide;
    for (std::size_t written = 0; written < bytes;) {
        lines.clear();
        while (lines.size() < (std::size_t{1} << 20)) {
            if (form == Form::ListLf) {
                lines += "1.2.3.4\n";
            } else if (form == Form::ListCrLf) {
                lines += "1.2.3.4\r\n";
            } else {
                generator.AppendLine(lines);
            }
        }
        written += lines.size();
        if (form == Form::Utf16Le) {
            wide.clear();
            for (char c : lines) {
                wide += c;
                wide += '\0';
            }
            Put(out, wide);
        } else {
            Put(out, lines);
        }
    }
}

const SampleFile& LogFile(std::size_t mebibytes, Form form)
{
    static std::map<std::pair<std::size_t, Form>, std::unique_ptr<SampleFile>> files;
    auto& file = files[{mebibytes, form}];
    if (!file) {
        file = std::make_unique<SampleFile>(
            [&](std::ofstream& out) { WriteLog(out, mebibytes << 20, form); });
    }
    return *file;
}

double PeakRssMib()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Load(benchmark::State& state, Form form)
{
    const SampleFile& file = LogFile(static_cast<std::size_t>(state.range(0)), form);
    core::LoadSettings settings;
    settings.threads = static_cast<unsigned>(state.range(1));
    std::size_t kept = 0;
    for (auto _ : state) {
        const auto list = testing_support::LoadAddressList({core::LoadSource::File(file.Path())},
                                                           nullptr, settings);
        kept = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(file.Size()));
    state.counters["kept"] = static_cast<double>(kept);
    state.counters["peak_rss_mib"] = PeakRssMib();
}

BENCHMARK_CAPTURE(Load, Ansi, Form::Ansi)
    ->Args({128, 0})
    ->Args({128, 1})
    ->Args({1024, 0})
    ->Args({1024, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, Utf8Mark, Form::Utf8Mark)->Args({128, 0})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, Utf16Le, Form::Utf16Le)->Args({128, 0})->Unit(benchmark::kMillisecond);
// A plain list cuts only at its line breaks: with LF alone, every LF must
// be a cut for the threads to share the work (and memory to stay small).
BENCHMARK_CAPTURE(Load, ListLf, Form::ListLf)
    ->Args({128, 0})
    ->Args({1024, 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Load, ListCrLf, Form::ListCrLf)
    ->Args({128, 0})
    ->Args({1024, 0})
    ->Unit(benchmark::kMillisecond);

// A million addresses, one per line: 600 000 that occur once, 200 000 twice,
// in a shuffled order.
const std::vector<std::string>& MillionAddresses()
{
    static const std::vector<std::string> addresses = [] {
        std::vector<std::string> list;
        list.reserve(1'000'000);
        for (std::uint32_t i = 0; i < 800'000; ++i) {
            const std::uint32_t a = 0x0A000000u + i * 7u;
            list.push_back(std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
                           std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255));
            if (i % 4 == 0) {
                list.push_back(list.back());
            }
        }
        std::uint64_t state = 42;
        for (std::size_t i = list.size(); i > 1; --i) {
            state = state * 6364136223846793005u + 1442695040888963407u;
            std::swap(list[i - 1], list[(state >> 33) % i]);
        }
        return list;
    }();
    return addresses;
}

class ConfirmingDialog : public core::FileDialog {
public:
    explicit ConfirmingDialog(std::u16string path) : m_path(std::move(path)) {}
    void SetFilter(std::u16string_view) override {}
    void SetFileName(std::u16string_view) override {}
    std::u16string FileName() const override { return m_path; }
    bool Execute() override { return true; }

private:
    std::u16string m_path;
};

class ListWindow : public core::AddressListWindow {
public:
    explicit ListWindow(std::u16string path) : m_dialog(std::move(path)) {}
    std::u16string MemoText() const override { return {}; }
    void ReplaceMemoText(std::u16string text) override { m_text = std::move(text); }
    std::u16string ReasonText() const override { return u"Spam"; }
    void SetCaption(std::u16string_view) override {}
    core::FileDialog& OpenDialog() override { return m_dialog; }
    core::FileDialog& SaveDialog() override { return m_dialog; }
    std::size_t LineCount() const
    {
        return static_cast<std::size_t>(std::count(m_text.begin(), m_text.end(), u'\n'));
    }

private:
    ConfirmingDialog m_dialog;
    std::u16string m_text;
};

// The whole run behind the button: read, scan, de-duplicate, one replacement.
void OpenMillionAddresses(benchmark::State& state)
{
    static const SampleFile file([](std::ofstream& out) {
        for (const auto& address : MillionAddresses()) {
            Put(out, address);
            Put(out, "\r\n");
        }
    });
    ListWindow window(core::PathText(file.Path()));
    for (auto _ : state) {
        core::OpenAddressFile(window);
    }
    state.counters["kept"] = static_cast<double>(window.LineCount());
}

BENCHMARK(OpenMillionAddresses)->Unit(benchmark::kMillisecond);

} // namespace
