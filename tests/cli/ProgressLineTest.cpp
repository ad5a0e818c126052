// The progress line's text: the units, the share and the time left, and the
// cases where a figure is not known.
#include "cli/ProgressLine.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace {

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

TEST(ProgressText, ShowsWhatIsKnown)
{
    struct Case {
        std::uint64_t done, total;
        double rate;
        std::size_t width;
        std::string text;
    };
    const Case cases[] = {
        {0, 0, 0, 80, "Reading: 0 B, 0 B/s"},
        {1536, 0, 2048, 80, "Reading: 1.5 KiB, 2.0 KiB/s"},
        {512 * kMiB, 1024 * kMiB, 256.0 * kMiB, 80,
         "Reading: 512.0 MiB of 1.0 GiB (50%), 256.0 MiB/s, 0:02 left"},
        {0, 10240 * kMiB, 1.0 * kMiB, 80, "Reading: 0 B of 10.0 GiB (0%), 1.0 MiB/s, 2:50:40 left"},
        {90 * kMiB, 100 * kMiB, 1.0 * kMiB, 80,
         "Reading: 90.0 MiB of 100.0 MiB (90%), 1.0 MiB/s, 0:10 left"},
        // Nothing read lately: no time left to tell.
        {10, 100, 0, 80, "Reading: 10 B of 100 B (10%), 0 B/s"},
        // A file that grew while it was read: its old size is no total.
        {200, 100, 50, 80, "Reading: 200 B, 50 B/s"},
        // Never wider than the terminal.
        {0, 0, 0, 10, "Reading: 0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(cli::ProgressText(c.done, c.total, c.rate, c.width), c.text);
    }
}

} // namespace
