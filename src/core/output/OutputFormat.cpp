/*
 * Turns address lists into bytes for a sink, and measures the same bytes beforehand. Long lists
 * are cut into blocks by index; a block is formatted into a buffer and goes out through
 * WriteBlocksInOrder, so the threads share only data they read. The counted formats differ in
 * Head, Item, Tail and ItemRoom: the shared Write sizes its buffers by ItemRoom and sets item
 * after item, and the shared Size runs the same Item over the whole list. An Item that comes to
 * write more needs its ItemRoom raised with it, since items are written through bare pointers.
 */
#include "core/output/OutputFormat.h"

#include "core/documents/BlockWriter.h"
#include "core/scan/Ipv6Keys.h"
#include "core/text/Utf.h"
#include "parallel/Workers.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace core {

std::uint64_t ListFormat::Size() const
{
    std::uint64_t size = 0;
    for (const AddressKey key : m_list) {
        // The 1 is the line feed; the sum has to match what Write gives, byte for byte.
        size += AddressLength(key) + 1;
    }
    return size;
}

namespace {

// The most threads that format a list: the blocks are written in turn, and
// past eight (on 15 CPUs, a list of 16 M addresses) the threads spend more
// time woken for a turn that is not theirs than the formatting gains.
constexpr std::size_t kMostWriteThreads = 8;

// Counts whole shares only: at 65,536 a thread, 200,000 items give 3 threads and 65,535 give 1.
// std::clamp needs its upper bound to be at least 1, so the CPU count must not be 0.
unsigned WriteThreads(std::size_t items, std::size_t itemsPerThread)
{
    return static_cast<unsigned>(std::clamp<std::size_t>(
        items / itemsPerThread, 1,
        std::min<std::size_t>(kMostWriteThreads, parallel::UsableCpuCount())));
}

} // namespace

// Formatted straight into blocks, on one thread for every 64 Ki addresses:
// waking a thread costs more than formatting fewer. One thread reuses a block
// that stays in the cache; several take large blocks, so that they seldom
// wait for their turn to write.
void ListFormat::Write(ByteSink& sink) const
{
    constexpr std::size_t kKeysPerThread = std::size_t{1} << 16;
    const std::vector<AddressKey>& list = m_list;
    const unsigned threads = WriteThreads(list.size(), kKeysPerThread);
    const std::size_t blockKeys = threads > 1 ? kKeysPerThread : std::size_t{1} << 12;
    // Rounded up, so that a last, shorter block counts: 100,000 addresses take one thread and
    // blocks of 4,096, which makes 25 blocks, the last of 1,696 addresses. An empty list gives no
    // block.
    const std::size_t blocks = (list.size() + blockKeys - 1) / blockKeys;
    WriteBlocksInOrder(sink, blocks, threads,
                       [&list, blockKeys](std::size_t block, std::string& buffer) {
                           const std::size_t begin = block * blockKeys;
                           const std::size_t end = std::min(begin + blockKeys, list.size());
                           // Sized for the longest text of each address before the pointer is
                           // taken, as a later resize could move the bytes. The kAddressRoom at
                           // the end leaves that much room even behind the start of the block's
                           // last address.
                           buffer.resize((end - begin) * (kLongestAddressText + 1) + kAddressRoom);
                           char* const start = buffer.data();
                           char* at = start;
                           for (std::size_t i = begin; i < end; ++i) {
                               at = WriteAddress(list[i], at);
                               *at++ = '\n';
                           }
                           // Only the bytes written, without the spare room; the view holds as
                           // long as the buffer is left alone.
                           return std::string_view(start, static_cast<std::size_t>(at - start));
                       });
}

std::uint64_t LineListFormat::Size() const
{
    std::uint64_t size = 0;
    for (const auto& line : m_lines) {
        // Converted just to be measured, since UTF-8 bytes are not UTF-16 units: "é" is one unit
        // but two bytes.
        size += ToUtf8(line).size() + 1;
    }
    return size;
}

void LineListFormat::Write(ByteSink& sink) const
{
    for (const auto& line : m_lines) {
        std::string bytes = ToUtf8(line);
        bytes.push_back('\n');
        sink.Write(bytes);
    }
}

namespace {

// A decimal number at `out`; 20 bytes of room.
char* WriteNumber(std::uint64_t value, char* out)
{
    // The largest value, 18446744073709551615, has exactly 20 digits, so to_chars cannot run out
    // of room. It writes no terminating null.
    return std::to_chars(out, out + 20, value).ptr;
}

char* WriteText(std::string_view text, char* out)
{
    std::memcpy(out, text.data(), text.size());
    return out + text.size();
}

// The address by its value, as firewalls read it: no leading zeros.
char* WriteAddressValue(AddressKey key, char* out)
{
    const std::uint32_t value = AddressValue(key);
    // Highest byte first: 0x0A010203 gives 10, 1, 2 and 3, with a full stop after each but the
    // last, where the shift is 0.
    for (int shift = 24; shift >= 0; shift -= 8) {
        out = WriteNumber((value >> shift) & 0xFF, out);
        if (shift != 0) {
            *out++ = '.';
        }
    }
    return out;
}

constexpr std::size_t kNumberRoom = 20;

} // namespace

// Each item formatted and measured, in blocks on the threads as Write takes
// them.
std::uint64_t CountedListFormat::Size() const
{
    constexpr std::size_t kItemsPerBlock = std::size_t{1} << 16;
    const std::size_t items = m_list.size();
    const std::size_t blocks = (items + kItemsPerBlock - 1) / kItemsPerBlock;
    // One slot a block, so that the threads need no lock; the slots are added up once all blocks
    // are done.
    std::vector<std::uint64_t> sizes(blocks, 0);
    // Not held to kMostWriteThreads: nothing is written here, so no thread waits for a turn.
    const auto threads =
        static_cast<unsigned>(std::clamp<std::size_t>(blocks, 1, parallel::UsableCpuCount()));
    const std::size_t room = ItemRoom() + kAddressRoom;
    parallel::ForEachIndex(blocks, threads, [&](std::size_t block) {
        // Room for one item is enough, as each overwrites the one before and only its length is
        // kept.
        std::string buffer(room, '\0');
        const std::size_t end = std::min(items, (block + 1) * kItemsPerBlock);
        std::uint64_t size = 0;
        for (std::size_t i = block * kItemsPerBlock; i < end; ++i) {
            // Item gets its index in the whole list, because its length can depend on its place:
            // the first JSON item has no comma before it, and some nft items open or close a
            // statement.
            size += static_cast<std::uint64_t>(Item(i, buffer.data()) - buffer.data());
        }
        sizes[block] = size;
    });
    std::uint64_t size = Head().size() + Tail().size();
    for (const std::uint64_t blockSize : sizes) {
        size += blockSize;
    }
    return size;
}

// As the list: one thread for every 64 Ki items, large blocks for several.
void CountedListFormat::Write(ByteSink& sink) const
{
    // The head goes out before the first block and the tail after the last; for an empty list the
    // two are the whole output.
    sink.Write(Head());
    constexpr std::size_t kItemsPerThread = std::size_t{1} << 16;
    const std::size_t items = m_list.size();
    const unsigned threads = WriteThreads(items, kItemsPerThread);
    const std::size_t blockItems = threads > 1 ? kItemsPerThread : std::size_t{1} << 12;
    const std::size_t blocks = (items + blockItems - 1) / blockItems;
    const std::size_t room = ItemRoom();
    WriteBlocksInOrder(sink, blocks, threads,
                       [this, items, blockItems, room](std::size_t block, std::string& buffer) {
                           const std::size_t begin = block * blockItems;
                           const std::size_t end = std::min(begin + blockItems, items);
                           buffer.resize((end - begin) * room + kAddressRoom);
                           char* const start = buffer.data();
                           char* at = start;
                           for (std::size_t i = begin; i < end; ++i) {
                               // Each item starts where the one before ended. Several threads may
                               // be in Item at once, so an implementation must only read its
                               // members.
                               at = Item(i, at);
                           }
                           return std::string_view(start, static_cast<std::size_t>(at - start));
                       });
    sink.Write(Tail());
}

std::size_t CountsFormat::ItemRoom() const
{
    return kLongestAddressText + 1 + kNumberRoom + 1;
}

char* CountsFormat::Item(std::size_t index, char* out) const
{
    out = WriteAddress(List()[index], out);
    *out++ = '\t';
    out = WriteNumber(CountOf(index), out);
    *out++ = '\n';
    return out;
}

std::size_t CsvFormat::ItemRoom() const
{
    return kLongestAddressText + 1 + kNumberRoom + 2;
}

char* CsvFormat::Item(std::size_t index, char* out) const
{
    out = WriteAddress(List()[index], out);
    *out++ = ',';
    out = WriteNumber(CountOf(index), out);
    *out++ = '\r';
    *out++ = '\n';
    return out;
}

std::string JsonFormat::Head() const
{
    // With JsonFormat::Tail this gives "[]" and a line feed for an empty list; otherwise the
    // brackets stand on lines of their own.
    return List().empty() ? "[" : "[\n";
}

std::string JsonFormat::Tail() const
{
    return List().empty() ? "]\n" : "\n]\n";
}

namespace {
constexpr std::string_view kJsonAddress = "  {\"address\": \"";
constexpr std::string_view kJsonCount = "\", \"count\": ";
} // namespace

std::size_t JsonFormat::ItemRoom() const
{
    // The 2 is the comma and line feed before an item, the 1 its closing brace.
    return 2 + kJsonAddress.size() + kLongestAddressText + kJsonCount.size() + kNumberRoom + 1;
}

char* JsonFormat::Item(std::size_t index, char* out) const
{
    // The separator goes before an item rather than after it, so that no item has to know whether
    // it is the last. It also holds across blocks, as the index is that of the whole list.
    if (index != 0) {
        *out++ = ',';
        *out++ = '\n';
    }
    out = WriteText(kJsonAddress, out);
    out = WriteAddress(List()[index], out);
    out = WriteText(kJsonCount, out);
    out = WriteNumber(CountOf(index), out);
    *out++ = '}';
    return out;
}

// Members are initialised in the order the class declares them, so m_set is filled before the two
// statements read it; the parameter has been moved from by then.
NftFormat::NftFormat(const std::vector<AddressKey>& list, const KeptCounts& counts, NftSet set)
    : CountedListFormat(list, counts), m_set(std::move(set)),
      m_statement("add element " + m_set.family + " " + m_set.table + " " + m_set.set + " { "),
      m_ipv6Statement("add element " + m_set.family + " " + m_set.table + " " + m_set.set +
                      std::string(kIpv6SetSuffix) + " { ")
{
    m_ipv4Count = static_cast<std::size_t>(
        std::count_if(list.begin(), list.end(), [](AddressKey key) { return !IsIpv6Key(key); }));
    // One IPv6 address is enough for the grouped copy, even if the list has no IPv4 ones
    // (m_ipv4Count is then 0). Without any, m_grouped stays empty and KeyAt reads the caller's
    // list, uncopied.
    if (m_ipv4Count != list.size()) {
        m_grouped.reserve(list.size());
        std::copy_if(list.begin(), list.end(), std::back_inserter(m_grouped),
                     [](AddressKey key) { return !IsIpv6Key(key); });
        std::copy_if(list.begin(), list.end(), std::back_inserter(m_grouped),
                     [](AddressKey key) { return IsIpv6Key(key); });
    }
}

std::string NftFormat::Head() const
{
    const std::string where = m_set.family + " " + m_set.table;
    std::string head =
        "add table " + where + "\nadd set " + where + " " + m_set.set + " { type ipv4_addr; }\n";
    // m_grouped is filled only when the list has IPv6 addresses, so it also tells whether the
    // second set is needed.
    if (!m_grouped.empty()) {
        head += "add set " + where + " " + m_set.set + std::string(kIpv6SetSuffix) +
                " { type ipv6_addr; }\n";
    }
    return head;
}

std::size_t NftFormat::ItemRoom() const
{
    // The longer of the two statement openings covers the ", " that other items have in its place;
    // the 2 is extra, and the 3 is the closing " }" with its line feed.
    return m_ipv6Statement.size() + kLongestAddressText + 2 + 3;
}

// Each family's addresses are counted into statements from their first.
char* NftFormat::Item(std::size_t index, char* out) const
{
    // In a grouped list the index no longer matches the caller's order, so it must not be used
    // with CountOf here.
    const AddressKey key = KeyAt(index);
    const bool ipv6 = index >= m_ipv4Count;
    const std::size_t inFamily = ipv6 ? index - m_ipv4Count : index;
    const std::size_t familySize = ipv6 ? List().size() - m_ipv4Count : m_ipv4Count;
    if (inFamily % kNftElementsPerStatement == 0) {
        out = WriteText(ipv6 ? m_ipv6Statement : m_statement, out);
    } else {
        *out++ = ',';
        *out++ = ' ';
    }
    out = ipv6 ? WriteAddress(key, out) : WriteAddressValue(key, out);
    // Closes a full statement or the family's last one. With 1,500 IPv4 and 3 IPv6 addresses,
    // statements open at indexes 0, 1024 and 1500 and close at 1023, 1499 and 1502.
    if (inFamily % kNftElementsPerStatement == kNftElementsPerStatement - 1 ||
        inFamily + 1 == familySize) {
        out = WriteText(" }\n", out);
    }
    return out;
}

IpsetFormat::IpsetFormat(const std::vector<AddressKey>& list, const KeptCounts& counts,
                         std::string set)
    : CountedListFormat(list, counts), m_set(std::move(set)),
      m_hasIpv6(std::any_of(list.begin(), list.end(), IsIpv6Key))
{
}

std::string IpsetFormat::Head() const
{
    std::string head = "create " + m_set + " hash:ip -exist\n";
    if (m_hasIpv6) {
        head += "create " + m_set + std::string(kIpv6SetSuffix) + " hash:ip family inet6 -exist\n";
    }
    return head;
}

std::size_t IpsetFormat::ItemRoom() const
{
    // "add " takes 4 bytes, the space after the set's name 1, and " -exist" with its line feed 8;
    // the suffix is counted for IPv4 too.
    return 4 + m_set.size() + kIpv6SetSuffix.size() + 1 + kLongestAddressText + 8;
}

char* IpsetFormat::Item(std::size_t index, char* out) const
{
    const AddressKey key = List()[index];
    out = WriteText("add ", out);
    out = WriteText(m_set, out);
    // Each line names its own set, so the families may alternate and the list's order is kept
    // without grouping.
    if (IsIpv6Key(key)) {
        out = WriteText(kIpv6SetSuffix, out);
        *out++ = ' ';
        out = WriteAddress(key, out);
    } else {
        *out++ = ' ';
        out = WriteAddressValue(key, out);
    }
    return WriteText(" -exist\n", out);
}

} // namespace core
