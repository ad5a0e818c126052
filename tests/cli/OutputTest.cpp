#include "cli/Output.h"

#include <chrono>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

// A pipe holds 64 KiB; a writer on a non-blocking end meets EAGAIN as soon as
// the reader falls behind, and must wait rather than fail.
TEST(WriteAll, NonBlockingPipeToSlowReaderGetsEveryByte)
{
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ASSERT_EQ(::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
    std::string sent(1 << 20, '\0');
    for (std::size_t i = 0; i < sent.size(); ++i) {
        sent[i] = static_cast<char>('a' + i % 26);
    }

    std::string received;
    std::thread reader([&] {
        char buffer[16384];
        for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(n));
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    std::string error = "no error";
    try {
        cli::WriteAll(ends[1], sent);
    } catch (const core::Error& e) {
        error = e.what();
    }
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);

    EXPECT_EQ(error, "no error");
    EXPECT_TRUE(received == sent) << "received " << received.size() << " bytes";
}

} // namespace
