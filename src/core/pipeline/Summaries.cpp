#include "core/pipeline/Summaries.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/load/Decompressors.h"
#include "core/rules/AddressRanges.h"
#include "core/scan/AddressKey.h"
#include "core/scan/Ipv6Address.h"
#include "core/scan/Ipv6Keys.h"
#include "core/text/TextFile.h"
#include "core/text/Utf.h"
#include "parallel/Workers.h"

#include <algorithm>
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

// The text of a summary is read in batches, cut at a line's end; each batch
// is cut into pieces of whole lines, each piece checked and counted as one
// chunk on the threads. A piece is small enough for the counter's table of a
// chunk to stay in the cache.
constexpr std::size_t kBatchBytes = std::size_t{8} << 20;
constexpr std::size_t kPieceBytes = std::size_t{128} << 10;
// No well-formed line is longer: the longest text of an IPv6 address (45
// characters), a tab, 20 digits, a CR.
constexpr std::size_t kLongestLine = kLongestIpv6Text + 22;

// A line's address and count, or none when it is not well formed. An IPv4
// address is one of dotted digits, kept as it stands; an IPv6 address may be
// in any of its text forms, and is its value (2001:DB8:0::1 is 2001:db8::1);
// with both families, an IPv4-mapped one is its IPv4 address.
bool ParseLine(std::string_view line, AddressFamilies families, AddressKey& key,
               std::uint64_t& count)
{
    if (line.ends_with('\r')) {
        line.remove_suffix(1);
    }
    const std::size_t tab = line.find('\t');
    if (tab == line.npos || tab == 0 || tab > kLongestIpv6Text) {
        return false;
    }
    const std::string_view address = line.substr(0, tab);
    const std::string_view digits = line.substr(tab + 1);
    if (digits.empty() || digits.front() < '0' || digits.front() > '9') {
        return false;
    }
    std::optional<Ipv6Address> ipv6;
    if (address.size() > kMaxAddressLength || !ParseDottedAddress(address)) {
        ipv6 = address == "::" ? std::nullopt : ParseIpv6Address(address);
        if (!ipv6) {
            return false;
        }
    }
    const auto [end, failed] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
    if (failed != std::errc() || end != digits.data() + digits.size() || count == 0) {
        return false;
    }
    if (ipv6) {
        key = KeyOfFoundIpv6(*ipv6, families);
        return true;
    }
    char16_t wide[kMaxAddressLength];
    for (std::size_t i = 0; i < address.size(); ++i) {
        wide[i] = static_cast<char16_t>(address[i]);
    }
    key = PackAddress(std::u16string_view(wide, address.size()));
    return true;
}

// One piece of a batch: its lines, checked and counted.
struct Piece {
    std::string_view text; // whole lines, each ended by LF
    std::vector<AddressKey> keys;
    std::vector<std::uint64_t> counts;
    std::uint64_t lines = 0;             // read before the first bad one
    std::optional<std::string_view> bad; // the first line that is not well formed
};

class SummaryReader {
public:
    SummaryReader(AddressCounter& counter, AddressFamilies families)
        : m_counter(counter), m_families(families)
    {
    }

    void Read(const ByteSource& bytes, const std::u16string& name, LoadControl* control,
              std::uint64_t& done, bool& stopped)
    {
        m_name = &name;
        m_lineNumber = 0;
        std::string batch;
        batch.reserve(kBatchBytes + (std::size_t{1} << 16));
        std::string buffer(std::size_t{1} << 16, '\0');
        for (;;) {
            const std::size_t got = bytes(buffer.data(), buffer.size());
            if (got == 0) {
                break;
            }
            done += got;
            batch.append(buffer.data(), got);
            if (batch.size() >= kBatchBytes) {
                const std::size_t end = batch.rfind('\n');
                const std::size_t cut = end == batch.npos ? 0 : end + 1;
                Count(std::string_view(batch).substr(0, cut));
                batch.erase(0, cut);
                if (batch.size() > kLongestLine) {
                    ++m_lineNumber;
                    Refuse(std::string_view(batch).substr(0, kLongestLine + 1));
                }
            }
            if (control != nullptr) {
                control->Progress(done, 0);
                if (control->Stopped()) {
                    stopped = true;
                    return;
                }
            }
        }
        if (!batch.empty() && batch.back() != '\n') {
            batch.push_back('\n'); // the last line needs no line feed
        }
        Count(batch);
    }

private:
    [[noreturn]] void Refuse(std::string_view line) const
    {
        throw Error(
            FormatMessage(kSummaryLineMessage,
                          {ToUtf8(*m_name), std::to_string(m_lineNumber), QuotedText(line)}));
    }

    // Whole lines: cut into pieces, each checked and counted on a thread; the
    // first bad line of the first piece that has one fails the summary.
    void Count(std::string_view text)
    {
        std::vector<Piece> pieces;
        while (!text.empty()) {
            std::size_t end = std::min(text.size(), kPieceBytes);
            end = text.find('\n', end - 1) + 1; // the text ends with a line feed
            pieces.push_back({text.substr(0, end), {}, {}, 0, std::nullopt});
            text.remove_prefix(end);
        }
        const std::uint64_t first = m_chunk;
        m_chunk += pieces.size();
        parallel::ForEachIndex(pieces.size(), parallel::UsableCpuCount(), [&](std::size_t i) {
            Piece& piece = pieces[i];
            std::string_view rest = piece.text;
            AddressKey key = 0;
            std::uint64_t count = 0;
            while (!rest.empty()) {
                const std::size_t end = rest.find('\n');
                const std::string_view line = rest.substr(0, end);
                rest.remove_prefix(end + 1);
                if (!ParseLine(line, m_families, key, count)) {
                    piece.bad = line;
                    return;
                }
                ++piece.lines;
                piece.keys.push_back(key);
                piece.counts.push_back(count);
            }
            m_counter.AddCountedChunk(first + i, piece.keys, piece.counts);
        });
        for (const Piece& piece : pieces) {
            m_lineNumber += piece.lines;
            if (piece.bad) {
                ++m_lineNumber;
                Refuse(*piece.bad);
            }
        }
    }

    AddressCounter& m_counter;
    AddressFamilies m_families;
    std::uint64_t m_chunk = 0;
    const std::u16string* m_name = nullptr;
    std::uint64_t m_lineNumber = 0;
};

} // namespace

Outcome CountSummaries(const std::vector<LoadSource>& sources, AddressCounter& counter,
                       LoadControl* control, AddressFamilies families)
{
    std::uint64_t done = 0;
    bool stopped = false;
    SummaryReader reader(counter, families);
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
