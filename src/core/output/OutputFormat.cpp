#include "core/output/OutputFormat.h"

#include "core/documents/BlockWriter.h"
#include "core/text/Utf.h"
#include "parallel/Workers.h"

#include <algorithm>
#include <cstddef>

namespace core {

std::uint64_t ListFormat::Size() const
{
    std::uint64_t size = 0;
    for (const AddressKey key : m_list) {
        size += AddressLength(key) + 1;
    }
    return size;
}

// Formatted straight into blocks, on one thread for every 64 Ki addresses:
// waking a thread costs more than formatting fewer. One thread reuses a block
// that stays in the cache; several take large blocks, so that they seldom
// wait for their turn to write.
void ListFormat::Write(ByteSink& sink) const
{
    constexpr std::size_t kKeysPerThread = std::size_t{1} << 16;
    const std::vector<AddressKey>& list = m_list;
    const auto threads = static_cast<unsigned>(
        std::clamp<std::size_t>(list.size() / kKeysPerThread, 1, parallel::UsableCpuCount()));
    const std::size_t blockKeys = threads > 1 ? kKeysPerThread : std::size_t{1} << 12;
    const std::size_t blocks = (list.size() + blockKeys - 1) / blockKeys;
    WriteBlocksInOrder(sink, blocks, threads,
                       [&list, blockKeys](std::size_t block, std::string& buffer) {
                           const std::size_t begin = block * blockKeys;
                           const std::size_t end = std::min(begin + blockKeys, list.size());
                           buffer.resize((end - begin) * (kMaxAddressLength + 1) + kAddressRoom);
                           char* const start = buffer.data();
                           char* at = start;
                           for (std::size_t i = begin; i < end; ++i) {
                               at = WriteAddress(list[i], at);
                               *at++ = '\n';
                           }
                           return std::string_view(start, static_cast<std::size_t>(at - start));
                       });
}

} // namespace core
