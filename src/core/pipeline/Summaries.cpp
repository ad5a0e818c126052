#include "core/pipeline/Summaries.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/load/Decompressors.h"
#include "core/rules/AddressRanges.h"
#include "core/scan/AddressKey.h"
#include "core/text/TextFile.h"
#include "core/text/Utf.h"
#include "parallel/Workers.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace core {

namespace {

// Lines handed to the counter as one chunk, small enough for the counter's
// table of a chunk to stay in the cache; chunks are counted on the threads a
// batch at a time, while the lines are read and checked in order here.
constexpr std::size_t kLinesPerChunk = std::size_t{1} << 13;
constexpr std::size_t kChunksPerBatch = 64;
// No well-formed line is longer: 15 characters, a tab, 20 digits, a CR.
constexpr std::size_t kLongestLine = 40;

class SummaryReader {
public:
    SummaryReader(AddressCounter& counter, std::uint64_t& chunk)
        : m_counter(counter), m_chunk(chunk), m_batch(kChunksPerBatch)
    {
    }

    void Read(const ByteSource& bytes, const std::u16string& name, LoadControl* control,
              std::uint64_t& done, bool& stopped)
    {
        m_name = &name;
        m_lineNumber = 0;
        std::string buffer(std::size_t{1} << 16, '\0');
        std::string partial; // a line cut by the end of a piece
        for (;;) {
            const std::size_t got = bytes(buffer.data(), buffer.size());
            if (got == 0) {
                break;
            }
            done += got;
            std::string_view piece(buffer.data(), got);
            while (!piece.empty()) {
                const std::size_t end = piece.find('\n');
                if (end == piece.npos) {
                    partial.append(piece);
                    if (partial.size() > kLongestLine) {
                        ++m_lineNumber;
                        Refuse(partial);
                    }
                    break;
                }
                if (partial.empty()) {
                    Line(piece.substr(0, end));
                } else {
                    partial.append(piece.substr(0, end));
                    Line(partial);
                    partial.clear();
                }
                piece.remove_prefix(end + 1);
            }
            if (control != nullptr) {
                control->Progress(done, 0);
                if (control->Stopped()) {
                    stopped = true;
                    return;
                }
            }
        }
        if (!partial.empty()) {
            Line(partial);
        }
        Flush();
    }

    // Hands the chunks gathered so far to the counter.
    void Flush()
    {
        if (m_filled < m_batch.size() && !m_batch[m_filled].keys.empty()) {
            ++m_filled;
        }
        if (m_filled == 0) {
            return;
        }
        const std::uint64_t first = m_chunk;
        m_chunk += m_filled;
        parallel::ForEachIndex(m_filled, parallel::UsableCpuCount(), [&](std::size_t i) {
            m_counter.AddCountedChunk(first + i, m_batch[i].keys, m_batch[i].counts);
        });
        for (std::size_t i = 0; i < m_filled; ++i) {
            m_batch[i].keys.clear();
            m_batch[i].counts.clear();
        }
        m_filled = 0;
    }

private:
    [[noreturn]] void Refuse(std::string_view line) const
    {
        throw Error(
            FormatMessage(kSummaryLineMessage,
                          {ToUtf8(*m_name), std::to_string(m_lineNumber), QuotedText(line)}));
    }

    void Line(std::string_view line)
    {
        ++m_lineNumber;
        const std::string_view text = line;
        if (line.ends_with('\r')) {
            line.remove_suffix(1);
        }
        const std::size_t tab = line.find('\t');
        if (tab == line.npos || tab == 0 || tab > kMaxAddressLength) {
            Refuse(text);
        }
        const std::string_view address = line.substr(0, tab);
        const std::string_view digits = line.substr(tab + 1);
        if (!ParseDottedAddress(address)) {
            Refuse(text);
        }
        std::uint64_t count = 0;
        const auto [end, failed] =
            std::from_chars(digits.data(), digits.data() + digits.size(), count);
        if (digits.empty() || digits.front() < '0' || digits.front() > '9' ||
            failed != std::errc() || end != digits.data() + digits.size() || count == 0) {
            Refuse(text);
        }
        const std::u16string wide(address.begin(), address.end());
        Chunk& chunk = m_batch[m_filled];
        chunk.keys.push_back(PackAddress(wide));
        chunk.counts.push_back(count);
        if (chunk.keys.size() == kLinesPerChunk && ++m_filled == m_batch.size()) {
            Flush();
        }
    }

    struct Chunk {
        std::vector<AddressKey> keys;
        std::vector<std::uint64_t> counts;
    };

    AddressCounter& m_counter;
    std::uint64_t& m_chunk;
    const std::u16string* m_name = nullptr;
    std::uint64_t m_lineNumber = 0;
    std::vector<Chunk> m_batch;
    std::size_t m_filled = 0; // chunks of the batch that are full
};

} // namespace

Outcome CountSummaries(const std::vector<LoadSource>& sources, AddressCounter& counter,
                       LoadControl* control)
{
    std::uint64_t chunk = 0;
    std::uint64_t done = 0;
    bool stopped = false;
    SummaryReader reader(counter, chunk);
    for (const LoadSource& source : sources) {
        std::u16string name;
        ByteSource raw;
        std::shared_ptr<FileHandle> file;
        if (source.read) {
            name = source.name;
            raw = source.read;
        } else if (source.fd >= 0) {
            name = source.name;
            raw = [fd = source.fd, name](char* buffer, std::size_t capacity) {
                return ReadSome(fd, name, buffer, capacity);
            };
        } else {
            name = FileNameText(source.path);
            file = std::make_shared<FileHandle>(OpenRegularFile(source.path, name));
            raw = [file, name](char* buffer, std::size_t capacity) {
                return ReadSome(file->get(), name, buffer, capacity);
            };
        }
        reader.Read(TextBytes(raw, name), name, control, done, stopped);
        if (stopped) {
            return Outcome::Stopped;
        }
    }
    return Outcome::Done;
}

} // namespace core
