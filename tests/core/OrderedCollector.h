// A chunk sink for tests and fuzz targets: keeps every match of every chunk
// and gives them back in file order, so that the threaded extraction can be
// compared with one scan of the whole text.
#pragma once

#include "core/count/ChunkSink.h"
#include "core/scan/AddressKey.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace testing_support {

class OrderedCollector : public core::ChunkSink {
public:
    void AddChunk(std::uint64_t chunk, const std::vector<core::AddressKey>& keys) override
    {
        std::lock_guard lock(m_mutex);
        if (!m_chunks.emplace(chunk, keys).second) {
            m_chunkCameTwice = true;
        }
    }
    void Clear() override
    {
        std::lock_guard lock(m_mutex);
        m_chunks.clear();
        m_chunkCameTwice = false;
    }
    bool ChunkCameTwice() const { return m_chunkCameTwice; }
    std::vector<std::u16string> Addresses() const
    {
        std::vector<std::u16string> all;
        for (const auto& [chunk, keys] : m_chunks) {
            for (const core::AddressKey key : keys) {
                all.push_back(core::UnpackAddress(key));
            }
        }
        return all;
    }

private:
    std::mutex m_mutex;
    std::map<std::uint64_t, std::vector<core::AddressKey>> m_chunks;
    bool m_chunkCameTwice = false;
};

} // namespace testing_support
