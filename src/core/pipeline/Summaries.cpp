#include "core/pipeline/Summaries.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/files/SystemText.h"
#include "core/load/Decompressors.h"
#include "core/rules/AddressRanges.h"
#include "core/scan/AddressKey.h"
#include "core/scan/Ipv6Address.h"
#include "core/scan/Ipv6Keys.h"
#include "core/text/TextFile.h"
#include "core/text/Utf.h"
#include "parallel/Workers.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace core {

namespace {

// A piece of a summary: whole lines, checked and counted as one chunk on a
// thread. Small enough for the counter's table of a chunk to stay in the
// cache. A plain file is cut into pieces by offset, each read by its thread;
// compressed summaries and streams are read in order, in batches cut at a
// line's end, each batch then cut into pieces.
constexpr std::size_t kPieceBytes = std::size_t{128} << 10;
constexpr std::size_t kBatchBytes = std::size_t{8} << 20;
// The pieces of plain files read between two looks at the progress and the
// stop.
constexpr std::size_t kPiecesPerRound = 512;
// No well-formed line is longer: the longest text of an IPv6 address (45
// characters), a tab, 20 digits, a CR.
constexpr std::size_t kLongestLine = kLongestIpv6Text + 22;
// How much of a line past its piece a thread reads: more than a well-formed
// line, and as much of a longer one as its message quotes (QuotedText looks
// at no more than four bytes a character of its limit).
constexpr std::size_t kOverhang = 256;

// A line's address and count, or none when it is not well formed. An IPv4
// address is one of dotted digits, kept as it stands; an IPv6 address may be
// in any of its text forms, and is its value (2001:DB8:0::1 is 2001:db8::1);
// with both families, an IPv4-mapped one is its IPv4 address.
bool ParseAnyLine(std::string_view line, AddressFamilies families, AddressKey& key,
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

constexpr bool IsDigit(char c)
{
    return static_cast<unsigned char>(c - '0') < 10;
}

// The common line, an IPv4 address and a count of fewer than 20 digits, in
// one pass over its bytes, the key packed on the way as PackAddress packs it;
// false for anything else, which ParseAnyLine then decides on.
bool ParseIpv4Line(const char* at, const char* end, AddressKey& key, std::uint64_t& count)
{
    if (end != at && end[-1] == '\r') {
        --end;
    }
    AddressKey packed = 0;
    for (int part = 0; part < 4; ++part) {
        if (part > 0) {
            if (at == end || *at != '.') {
                return false;
            }
            packed = (packed << 4) | 11; // a full stop's nibble
            ++at;
        }
        unsigned number = 0;
        int digits = 0;
        while (at != end && IsDigit(*at)) {
            if (++digits > 3) {
                return false;
            }
            const unsigned digit = static_cast<unsigned>(*at - '0');
            number = number * 10 + digit;
            packed = (packed << 4) | (digit + 1);
            ++at;
        }
        if (digits == 0 || number > 255) {
            return false;
        }
    }
    if (at == end || *at != '\t') {
        return false;
    }
    ++at;
    if (at == end || end - at > 19) {
        return false;
    }
    std::uint64_t value = 0;
    for (; at != end; ++at) {
        if (!IsDigit(*at)) {
            return false;
        }
        value = value * 10 + static_cast<std::uint64_t>(*at - '0');
    }
    if (value == 0) {
        return false;
    }
    key = packed;
    count = value;
    return true;
}

// What a piece gave: its good lines (those before the first bad one, if
// any) and the first bad one's text, as much as a message quotes.
struct PieceResult {
    std::uint64_t lines = 0;
    bool bad = false;
    std::string badText;
};

// The keys and counts of a thread's piece, kept for its next one.
struct PieceLines {
    std::vector<AddressKey> keys;
    std::vector<std::uint64_t> counts;
};

PieceLines& ThreadLines()
{
    thread_local PieceLines lines;
    lines.keys.clear();
    lines.counts.clear();
    return lines;
}

// Checks the lines beginning in text[begin, limit): each ends with a line
// feed, except the last one of a text that `ends` the source. A line whose
// end is not in the text is longer than any well-formed one. Returns where
// the lines stop; fills `lines` and `result`.
void ParseLines(std::string_view text, std::size_t begin, std::size_t limit, bool ends,
                AddressFamilies families, PieceLines& lines, PieceResult& result)
{
    const char* const base = text.data();
    std::size_t at = begin;
    AddressKey key = 0;
    std::uint64_t count = 0;
    while (at < limit) {
        const void* found = std::memchr(base + at, '\n', text.size() - at);
        std::size_t end = found != nullptr
                              ? static_cast<std::size_t>(static_cast<const char*>(found) - base)
                              : text.size();
        if (found == nullptr && !ends) {
            result.bad = true;
            result.badText.assign(text.substr(at, kOverhang));
            return;
        }
        if (!ParseIpv4Line(base + at, base + end, key, count) &&
            !ParseAnyLine(text.substr(at, end - at), families, key, count)) {
            result.bad = true;
            result.badText.assign(text.substr(at, std::min(end - at, kOverhang)));
            return;
        }
        lines.keys.push_back(key);
        lines.counts.push_back(count);
        ++result.lines;
        at = end + 1;
    }
}

// Reads up to `size` bytes at `offset`, fewer only at the end of the file.
std::size_t ReadAt(int fd, const std::u16string& name, char* buffer, std::size_t size,
                   std::uint64_t offset)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t got =
            ::pread(fd, buffer + done, size - done, static_cast<off_t>(offset + done));
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0) {
            break;
        }
        if (errno != EINTR) {
            throw Error(CannotOpenText(name, SystemErrorText(errno)));
        }
    }
    return done;
}

// A plain summary file, read in pieces by offset.
struct PlainFile {
    std::u16string name;
    std::shared_ptr<FileHandle> file;
    std::uint64_t size = 0;
    std::uint64_t pieces = 0;
    std::uint64_t firstPiece = 0; // among the pieces of its group
};

class SummaryReader {
public:
    SummaryReader(AddressCounter& counter, AddressFamilies families, LoadControl* control)
        : m_counter(counter), m_families(families), m_control(control)
    {
    }

    bool Stopped() const { return m_stopped; }

    // One source after the other; plain files that follow each other are
    // read together, in pieces on the threads.
    void Read(const std::vector<LoadSource>& sources)
    {
        std::vector<PlainFile> plain;
        for (const LoadSource& source : sources) {
            if (!source.read && source.fd < 0) {
                const std::u16string name = FileNameText(source.path);
                std::exception_ptr failed;
                std::shared_ptr<FileHandle> file;
                std::optional<std::uint64_t> size;
                try {
                    file = std::make_shared<FileHandle>(OpenRegularFile(source.path, name));
                    size = PlainSize(file->get(), name);
                } catch (const Error&) {
                    // The files before it come first, and their errors.
                    failed = std::current_exception();
                }
                if (failed) {
                    ReadPlain(plain);
                    std::rethrow_exception(failed);
                }
                if (size) {
                    const std::uint64_t pieces =
                        std::max<std::uint64_t>((*size + kPieceBytes - 1) / kPieceBytes, 1);
                    const std::uint64_t first =
                        plain.empty() ? 0 : plain.back().firstPiece + plain.back().pieces;
                    plain.push_back({name, file, *size, pieces, first});
                    continue;
                }
                ReadPlain(plain);
                if (m_stopped) {
                    return;
                }
                ReadStream(TextBytes(
                               [file, name](char* buffer, std::size_t capacity) {
                                   return ReadSome(file->get(), name, buffer, capacity);
                               },
                               name),
                           name);
            } else {
                ReadPlain(plain);
                if (m_stopped) {
                    return;
                }
                const std::u16string name = source.name;
                ByteSource raw = source.read;
                if (!raw) {
                    raw = [fd = source.fd, name](char* buffer, std::size_t capacity) {
                        return ReadSome(fd, name, buffer, capacity);
                    };
                }
                ReadStream(TextBytes(raw, name), name);
            }
            if (m_stopped) {
                return;
            }
        }
        ReadPlain(plain);
    }

private:
    [[noreturn]] void Refuse(const std::u16string& name, std::uint64_t lineNumber,
                             std::string_view line) const
    {
        throw Error(FormatMessage(kSummaryLineMessage,
                                  {ToUtf8(name), std::to_string(lineNumber), QuotedText(line)}));
    }

    void Progress(std::uint64_t more)
    {
        m_done += more;
        if (m_control != nullptr) {
            m_control->Progress(m_done, 0);
            m_stopped = m_control->Stopped();
        }
    }

    // The size of a regular file whose bytes are the text; none for a
    // compressed one, which is read as a stream.
    static std::optional<std::uint64_t> PlainSize(int fd, const std::u16string& name)
    {
        struct stat status {};
        if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
            return std::nullopt;
        }
        std::string head(MagicLength(), '\0');
        head.resize(ReadAt(fd, name, head.data(), head.size(), 0));
        if (RecogniseFormat(head) != nullptr) {
            return std::nullopt;
        }
        return static_cast<std::uint64_t>(status.st_size);
    }

    // Piece `piece` of `file`: the lines that begin in its stretch of bytes,
    // the last piece's reaching to the end of the file, however long it has
    // grown meanwhile.
    void ReadPiece(const PlainFile& file, std::uint64_t piece, std::uint64_t chunk,
                   PieceResult& result)
    {
        thread_local std::string buffer;
        const std::uint64_t begin = piece * kPieceBytes;
        const bool last = piece + 1 == file.pieces;
        // From the byte before: whether a line begins at `begin`.
        const std::uint64_t from = begin == 0 ? 0 : begin - 1;
        std::size_t want = static_cast<std::size_t>(begin + kPieceBytes - from) + kOverhang;
        buffer.resize(want);
        std::size_t got = ReadAt(file.file->get(), file.name, buffer.data(), want, from);
        bool ends = got < want;
        while (last && !ends) {
            buffer.resize(want * 2);
            const std::size_t more =
                ReadAt(file.file->get(), file.name, buffer.data() + want, want, from + want);
            got = want + more;
            ends = more < want;
            want *= 2;
        }
        const std::string_view text(buffer.data(), got);
        std::size_t start = 0;
        if (begin != 0) {
            const std::size_t feed = text.find('\n');
            if (feed == text.npos) {
                return; // within a line of an earlier piece
            }
            start = feed + 1;
        }
        const std::size_t limit =
            last ? text.size() : std::min<std::size_t>(text.size(), begin + kPieceBytes - from);
        PieceLines& lines = ThreadLines();
        ParseLines(text, start, limit, ends, m_families, lines, result);
        if (!result.bad && !lines.keys.empty()) {
            m_counter.AddCountedChunk(chunk, lines.keys, lines.counts);
        }
    }

    // The plain files gathered so far, their pieces on the threads, a round
    // at a time; then the first bad line of them all, in order, fails the
    // summaries.
    void ReadPlain(std::vector<PlainFile>& files)
    {
        if (files.empty()) {
            return;
        }
        const std::uint64_t firstChunk = m_chunk;
        const std::uint64_t pieces = files.back().firstPiece + files.back().pieces;
        m_chunk += pieces;
        std::size_t fileAt = 0;
        std::uint64_t lineNumber = 0;
        std::vector<PieceResult> results;
        for (std::uint64_t round = 0; round < pieces && !m_stopped; round += kPiecesPerRound) {
            const std::uint64_t count = std::min<std::uint64_t>(kPiecesPerRound, pieces - round);
            results.assign(count, PieceResult{});
            // The files of this round's pieces, by their first piece.
            std::vector<std::size_t> fileOf(count);
            for (std::size_t f = fileAt, i = 0; i < count; ++i) {
                while (files[f].firstPiece + files[f].pieces <= round + i) {
                    ++f;
                }
                fileOf[i] = f;
            }
            parallel::ForEachIndex(count, parallel::UsableCpuCount(), [&](std::size_t i) {
                const PlainFile& file = files[fileOf[i]];
                ReadPiece(file, round + i - file.firstPiece, firstChunk + round + i, results[i]);
            });
            std::uint64_t bytes = 0;
            for (std::size_t i = 0; i < count; ++i) {
                if (fileOf[i] != fileAt) {
                    fileAt = fileOf[i];
                    lineNumber = 0;
                }
                lineNumber += results[i].lines;
                if (results[i].bad) {
                    Refuse(files[fileAt].name, lineNumber + 1, results[i].badText);
                }
                const PlainFile& file = files[fileOf[i]];
                const std::uint64_t begin = (round + i - file.firstPiece) * kPieceBytes;
                bytes +=
                    begin < file.size ? std::min<std::uint64_t>(kPieceBytes, file.size - begin) : 0;
            }
            Progress(bytes);
        }
        files.clear();
    }

    // A compressed summary or a stream, in order.
    void ReadStream(const ByteSource& bytes, const std::u16string& name)
    {
        std::uint64_t lineNumber = 0;
        std::string batch;
        batch.reserve(kBatchBytes + (std::size_t{1} << 16));
        std::string buffer(std::size_t{1} << 16, '\0');
        for (;;) {
            const std::size_t got = bytes(buffer.data(), buffer.size());
            if (got == 0) {
                break;
            }
            batch.append(buffer.data(), got);
            if (batch.size() >= kBatchBytes) {
                const std::size_t end = batch.rfind('\n');
                const std::size_t cut = end == batch.npos ? 0 : end + 1;
                CountBatch(std::string_view(batch).substr(0, cut), false, name, lineNumber);
                batch.erase(0, cut);
                if (batch.size() > kLongestLine) {
                    Refuse(name, lineNumber + 1, std::string_view(batch).substr(0, kOverhang));
                }
            }
            Progress(got);
            if (m_stopped) {
                return;
            }
        }
        CountBatch(batch, true, name, lineNumber);
    }

    // Whole lines, the last one without its line feed where `ends` says the
    // source ends there: cut into pieces, each checked and counted on a
    // thread; the first bad line of the first piece that has one fails the
    // summary.
    void CountBatch(std::string_view text, bool ends, const std::u16string& name,
                    std::uint64_t& lineNumber)
    {
        std::vector<std::string_view> pieces;
        while (!text.empty()) {
            std::size_t end = std::min(text.size(), kPieceBytes);
            const std::size_t feed = text.find('\n', end - 1);
            end = feed == text.npos ? text.size() : feed + 1;
            pieces.push_back(text.substr(0, end));
            text.remove_prefix(end);
        }
        std::vector<PieceResult> results(pieces.size());
        const std::uint64_t first = m_chunk;
        m_chunk += pieces.size();
        parallel::ForEachIndex(pieces.size(), parallel::UsableCpuCount(), [&](std::size_t i) {
            PieceLines& lines = ThreadLines();
            ParseLines(pieces[i], 0, pieces[i].size(), ends && i + 1 == pieces.size(), m_families,
                       lines, results[i]);
            if (!results[i].bad && !lines.keys.empty()) {
                m_counter.AddCountedChunk(first + i, lines.keys, lines.counts);
            }
        });
        for (const PieceResult& result : results) {
            lineNumber += result.lines;
            if (result.bad) {
                Refuse(name, lineNumber + 1, result.badText);
            }
        }
    }

    AddressCounter& m_counter;
    AddressFamilies m_families;
    LoadControl* m_control;
    std::uint64_t m_chunk = 0;
    std::uint64_t m_done = 0;
    bool m_stopped = false;
};

} // namespace

Outcome CountSummaries(const std::vector<LoadSource>& sources, AddressCounter& counter,
                       LoadControl* control, AddressFamilies families)
{
    SummaryReader reader(counter, families, control);
    reader.Read(sources);
    return reader.Stopped() ? Outcome::Stopped : Outcome::Done;
}

} // namespace core
