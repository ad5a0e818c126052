// A deterministic synthetic web-server access log, for benchmarks and for
// making large test files: the same seed gives the same bytes on every machine.
// Lines look like a forum's access log: client addresses (many repeated, some
// seen once), timestamps, requests with version numbers and near misses such as
// 1.2.3.456, referers and user agents. ASCII only, lines end in LF, some CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bench {

class LogGenerator {
public:
    explicit LogGenerator(std::uint64_t seed = 1);

    // Appends one whole line with its line break.
    void AppendLine(std::string& out);

private:
    std::uint64_t Next();
    std::uint64_t Below(std::uint64_t bound) { return Next() % bound; }
    void AppendAddress(std::string& out, std::uint32_t address);
    void AppendNumber(std::string& out, std::uint64_t value);

    std::uint64_t m_state;
    std::uint64_t m_seconds;
    std::vector<std::uint32_t> m_regulars; // clients that come back again and again
};

// At most bytes long, cut after a whole line; empty only when bytes is shorter
// than one line.
std::string GenerateLog(std::size_t bytes, std::uint64_t seed = 1);

} // namespace bench
