#include "core/documents/BlockWriter.h"

#include "core/Error.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Records each piece; throws on the piece numbered failAt.
class RecordingSink final : public core::ByteSink {
public:
    explicit RecordingSink(std::size_t failAt = SIZE_MAX) : m_failAt(failAt) {}
    void Write(std::string_view bytes) override
    {
        if (m_writing.exchange(true)) {
            ADD_FAILURE() << "two writes at once";
        }
        if (pieces.size() == m_failAt) {
            m_writing = false;
            throw core::Error("the disk is full");
        }
        pieces.emplace_back(bytes);
        m_writing = false;
    }
    std::vector<std::string> pieces;

private:
    std::size_t m_failAt;
    std::atomic<bool> m_writing{false};
};

// Block i is its number; early blocks take longest, so later ones are ready
// first and have to wait for their turn.
std::string_view SlowFirst(std::size_t count, std::size_t index, std::string& buffer)
{
    std::this_thread::sleep_for(std::chrono::microseconds(10 * (count - index)));
    buffer = std::to_string(index);
    return buffer;
}

TEST(WriteBlocksInOrder, WritesEveryBlockOnceInOrderWhateverTheThreads)
{
    for (const unsigned threads : {0u, 1u, 4u, 64u}) {
        for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{100}}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, " << count << " blocks");
            RecordingSink sink;
            core::WriteBlocksInOrder(sink, count, threads,
                                     [count](std::size_t index, std::string& buffer) {
                                         return SlowFirst(count, index, buffer);
                                     });
            std::vector<std::string> want;
            for (std::size_t i = 0; i < count; ++i) {
                want.push_back(std::to_string(i));
            }
            EXPECT_EQ(sink.pieces, want);
        }
    }
}

// A failing write or format ends the writing with its error: nothing after the
// failed block reaches the sink, and no thread is left waiting for it.
TEST(WriteBlocksInOrder, AFailureEndsTheWritingAndPassesOn)
{
    for (const unsigned threads : {1u, 8u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        RecordingSink failingSink(/*failAt=*/5);
        EXPECT_THROW(core::WriteBlocksInOrder(failingSink, 100, threads,
                                              [](std::size_t index, std::string& buffer) {
                                                  return SlowFirst(100, index, buffer);
                                              }),
                     core::Error);
        EXPECT_EQ(failingSink.pieces.size(), 5u);

        RecordingSink sink;
        EXPECT_THROW(core::WriteBlocksInOrder(sink, 100, threads,
                                              [](std::size_t index, std::string& buffer) {
                                                  if (index == 7) {
                                                      throw std::bad_alloc();
                                                  }
                                                  return SlowFirst(100, index, buffer);
                                              }),
                     std::bad_alloc);
        EXPECT_LE(sink.pieces.size(), 7u);
        for (std::size_t i = 0; i < sink.pieces.size(); ++i) {
            EXPECT_EQ(sink.pieces[i], std::to_string(i));
        }
    }
}

} // namespace
