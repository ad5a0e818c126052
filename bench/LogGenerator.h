// A deterministic synthetic web-server access log, for benchmarks and for
// making large test files: the same seed gives the same bytes on every machine.
// Lines look like a forum's access log: client addresses (many repeated, some
// seen once), timestamps, requests with version numbers and near misses such as
// 1.2.3.456, referers and user agents. ASCII only, lines end in LF, some CR LF.
// With IPv6 clients, every other line's client is written as IPv6 in the forms
// servers log: compressed and full addresses, IPv4 clients of a dual-stack
// socket (::ffff:a.b.c.d), the odd link-local one with its zone, and now and
// then in brackets with the client's port ([2001:db8::1]:51234), the same
// address for the same IPv4 one, so that regulars stay regulars. The lines
// are otherwise those of the IPv4 log of the same seed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

class LogGenerator {
public:
    explicit LogGenerator(std::uint64_t seed = 1, bool ipv6Clients = false);

    // Appends one whole line with its line break.
    void AppendLine(std::string& out);

private:
    std::uint64_t Next();
    std::uint64_t Below(std::uint64_t bound) { return Next() % bound; }
    void AppendAddress(std::string& out, std::uint32_t address);
    void AppendNumber(std::string& out, std::uint64_t value);
    void AppendClient(std::string& out, std::uint32_t address);

    std::uint64_t m_state;
    std::uint64_t m_seconds;
    bool m_ipv6Clients;
    bool m_ipv6Line = false;               // this line's client is written as IPv6
    std::vector<std::uint32_t> m_regulars; // clients that come back again and again
};

// At most bytes long, cut after a whole line; empty only when bytes is shorter
// than one line.
std::string GenerateLog(std::size_t bytes, std::uint64_t seed = 1, bool ipv6Clients = false);

// The IPv6 form of a client that LogGenerator gives the IPv4 one written as
// `ipv4`.
void AppendIpv6For(std::string& out, std::string_view ipv4);

} // namespace bench
