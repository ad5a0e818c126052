// The output stage: what a command writes, as one of the formats, each a type
// behind one interface, written in order through a ByteSink (standard output,
// or a file's safe replacement). A new format is one more class here. The
// documents' constructors throw core::Error for values XML cannot carry;
// writing passes the sink's errors on.
#pragma once

#include "core/count/KeptCounts.h"
#include "core/documents/BanList.h"
#include "core/files/AtomicFile.h"
#include "core/scan/AddressFamily.h"
#include "core/scan/AddressKey.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class OutputFormat {
public:
    virtual ~OutputFormat() = default;
    // The number of bytes Write gives; may take a pass over the list, so it
    // is asked only where a file is sized beforehand.
    virtual std::uint64_t Size() const = 0;
    // The sink's Write is called one piece at a time, in order, but not
    // always on the calling thread.
    virtual void Write(ByteSink& sink) const = 0;
};

// A loaded list, one address a line, each followed by LF. The list stays the
// caller's.
class ListFormat final : public OutputFormat {
public:
    explicit ListFormat(const std::vector<AddressKey>& list) : m_list(list) {}
    std::uint64_t Size() const override;
    void Write(ByteSink& sink) const override;

private:
    const std::vector<AddressKey>& m_list;
};

// Lines as they stand (the window's list as it is), UTF-8, each followed by
// LF. The lines stay the caller's.
class LineListFormat final : public OutputFormat {
public:
    explicit LineListFormat(const std::vector<std::u16string>& lines) : m_lines(lines) {}
    std::uint64_t Size() const override;
    void Write(ByteSink& sink) const override;

private:
    const std::vector<std::u16string>& m_lines;
};

// One of the two import documents, of a loaded list (whose keys it keeps) or
// of a list's text, whose addresses are those of the families the user looks
// for (BuildBanListDocument).
class BanListDocumentFormat final : public OutputFormat {
public:
    BanListDocumentFormat(BanListKind kind, std::u16string_view reason,
                          std::vector<AddressKey> list)
        : m_document(BuildBanListDocument(std::move(list), reason, kind))
    {
    }
    BanListDocumentFormat(BanListKind kind, std::u16string_view reason, std::u16string_view text,
                          AddressFamilies families = AddressFamilies::Ipv4)
        : m_document(BuildBanListDocument(text, reason, kind, families))
    {
    }
    std::uint64_t Size() const override { return m_document.EncodedSize(); }
    void Write(ByteSink& sink) const override { m_document.WriteTo(sink); }

private:
    BanListDocument m_document;
};

// The formats of a loaded list with its counts, one item an address: a head,
// the items formatted in blocks on several threads, a tail. The list and the
// counts stay the caller's.
class CountedListFormat : public OutputFormat {
public:
    std::uint64_t Size() const override;
    void Write(ByteSink& sink) const override;

protected:
    CountedListFormat(const std::vector<AddressKey>& list, const KeptCounts& counts)
        : m_list(list), m_counts(counts)
    {
    }
    const std::vector<AddressKey>& List() const { return m_list; }
    std::uint64_t CountOf(std::size_t index) const { return m_counts[index]; }

    virtual std::string Head() const { return {}; }
    virtual std::string Tail() const { return {}; }
    // The most bytes one item takes.
    virtual std::size_t ItemRoom() const = 0;
    // Writes item `index` at `out`, which has ItemRoom() bytes of room, and
    // returns its end.
    virtual char* Item(std::size_t index, char* out) const = 0;

private:
    const std::vector<AddressKey>& m_list;
    const KeptCounts& m_counts;
};

// `address<TAB>count` a line: the summary that --merge reads back.
class CountsFormat final : public CountedListFormat {
public:
    CountsFormat(const std::vector<AddressKey>& list, const KeptCounts& counts)
        : CountedListFormat(list, counts)
    {
    }

private:
    std::size_t ItemRoom() const override;
    char* Item(std::size_t index, char* out) const override;
};

// RFC 4180: a header `address,count`, then a row each, every record ended by
// CR LF; no field needs quotes.
class CsvFormat final : public CountedListFormat {
public:
    CsvFormat(const std::vector<AddressKey>& list, const KeptCounts& counts)
        : CountedListFormat(list, counts)
    {
    }

private:
    std::string Head() const override { return "address,count\r\n"; }
    std::size_t ItemRoom() const override;
    char* Item(std::size_t index, char* out) const override;
};

// One JSON array of {"address": "…", "count": N}, then a line feed.
class JsonFormat final : public CountedListFormat {
public:
    JsonFormat(const std::vector<AddressKey>& list, const KeptCounts& counts)
        : CountedListFormat(list, counts)
    {
    }

private:
    std::string Head() const override;
    std::string Tail() const override;
    std::size_t ItemRoom() const override;
    char* Item(std::size_t index, char* out) const override;
};

// What the nft and ipset formats append to the set's name for the set of
// the IPv6 addresses.
inline constexpr std::string_view kIpv6SetSuffix = "_v6";

// Where the nft script puts the addresses: family, table and set, names the
// command line has checked.
struct NftSet {
    std::string family = "inet";
    std::string table = "filter";
    std::string set = "velmora_banned";
};

// A script for `nft -f`: the table and the set added (both idempotent), then
// the addresses in statements of at most kNftElementsPerStatement each, so
// that no statement outgrows what nft reads at once. An address goes in by
// its value (10.1.2.3 for 010.001.002.003): nft would read leading zeros as
// octal. A set holds one family: when the list has IPv6 addresses, they go
// into a second set, named after the first with kIpv6SetSuffix appended
// (`type ipv6_addr`), added after the first, and their statements follow
// those of the IPv4 addresses, each family in the list's order. A list
// without IPv6 addresses gives no second set.
class NftFormat final : public CountedListFormat {
public:
    static constexpr std::size_t kNftElementsPerStatement = 1024;
    NftFormat(const std::vector<AddressKey>& list, const KeptCounts& counts, NftSet set);

private:
    std::string Head() const override;
    std::size_t ItemRoom() const override;
    char* Item(std::size_t index, char* out) const override;
    AddressKey KeyAt(std::size_t index) const
    {
        return m_grouped.empty() ? List()[index] : m_grouped[index];
    }

    NftSet m_set;
    std::string m_statement;     // "add element inet filter velmora_banned { "
    std::string m_ipv6Statement; // the same for the IPv6 set
    // With IPv6 addresses in the list: its IPv4 addresses, then its IPv6
    // ones; empty otherwise.
    std::vector<AddressKey> m_grouped;
    std::size_t m_ipv4Count = 0; // the IPv4 addresses among them
};

// Lines for `ipset restore`: the set created (-exist: kept if it is there),
// then an `add` each, the address by its value as for nft. When the list has
// IPv6 addresses, a second set for them is created too, named after the
// first with kIpv6SetSuffix appended (`family inet6`), and each IPv6 address
// is added to it; a list without IPv6 addresses gives no second set.
class IpsetFormat final : public CountedListFormat {
public:
    IpsetFormat(const std::vector<AddressKey>& list, const KeptCounts& counts, std::string set);

private:
    std::string Head() const override;
    std::size_t ItemRoom() const override;
    char* Item(std::size_t index, char* out) const override;

    std::string m_set;
    bool m_hasIpv6 = false;
};

} // namespace core
