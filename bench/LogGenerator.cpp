#include "LogGenerator.h"

#include <array>
#include <string_view>

namespace bench {

namespace {

constexpr std::array<std::string_view, 6> kAgents = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/120.0.6099.109 Safari/537.36",
    "Mozilla/5.0 (X11; Linux x86_64; rv:121.0) Gecko/20100101 Firefox/121.0",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_2 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Version/17.2 Mobile/15E148 Safari/604.1",
    "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
    "curl/7.88.1",
    "python-requests/2.31.0",
};

constexpr std::array<std::string_view, 12> kPaths = {
    "/index.php",
    "/index.php?topic=",
    "/index.php?action=profile;u=",
    "/index.php?board=",
    "/Themes/default/css/index.css?v=2.1.4",
    "/Themes/default/scripts/script.js?v=2.1.4",
    "/attachments/1.2.3.456/setup.exe",
    "/downloads/app-10.0.0.256.zip",
    "/wiki/Version_1.2.3.4.5.6",
    "/index.php?action=login2",
    "/avatars/",
    "/robots.txt",
};

constexpr std::array<std::string_view, 7> kMonths = {"Jan", "Feb", "Mar", "Apr",
                                                     "May", "Jun", "Jul"};
constexpr std::array<std::string_view, 5> kStatus = {"200", "200", "304", "404", "302"};

} // namespace

LogGenerator::LogGenerator(std::uint64_t seed, bool ipv6Clients)
    : m_state(seed * 0x9E3779B97F4A7C15u + 1), m_seconds(1'700'000'000), m_ipv6Clients(ipv6Clients)
{
    m_regulars.resize(5000);
    for (std::uint32_t& address : m_regulars)
        address = static_cast<std::uint32_t>(Next());
}

// SplitMix64: fixed output for a seed, unlike the standard distributions.
std::uint64_t LogGenerator::Next()
{
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

void LogGenerator::AppendNumber(std::string& out, std::uint64_t value)
{
    out += std::to_string(value);
}

void LogGenerator::AppendAddress(std::string& out, std::uint32_t address)
{
    for (int shift = 24; shift >= 0; shift -= 8) {
        AppendNumber(out, (address >> shift) & 0xFF);
        if (shift > 0)
            out += '.';
    }
}

namespace {

void AppendHex(std::string& out, std::uint32_t group)
{
    constexpr char kDigits[] = "0123456789abcdef";
    bool leading = true;
    for (int shift = 12; shift >= 0; shift -= 4) {
        const unsigned digit = group >> shift & 0xF;
        if (leading && digit == 0 && shift > 0)
            continue;
        leading = false;
        out += kDigits[digit];
    }
}

} // namespace

void AppendIpv6For(std::string& out, std::string_view ipv4)
{
    std::uint32_t h = 2166136261u;
    for (const char c : ipv4)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    const unsigned form = h % 20;
    const auto group = [&h](int i) { return (h >> (i * 5)) * 2654435761u >> 16 & 0xFFFF; };
    const bool bracketed = h / 20 % 8 == 0; // with the client's port, as some formats log it
    if (bracketed)
        out += '[';
    if (form < 9) { // a provider's /64 and a short interface id
        out += "2001:db8:";
        AppendHex(out, group(1));
        out += ':';
        AppendHex(out, group(2));
        out += "::";
        AppendHex(out, group(3));
    } else if (form < 14) { // a privacy address: eight groups
        out += "2a02:";
        AppendHex(out, group(0));
        for (int i = 1; i < 8; ++i) {
            out += ':';
            AppendHex(out, group(i));
        }
    } else if (form < 19) { // an IPv4 client on a dual-stack socket
        out += "::ffff:";
        out += ipv4;
    } else {
        out += "fe80::";
        AppendHex(out, group(4));
        out += ':';
        AppendHex(out, group(5));
        out += "%eth0";
    }
    if (bracketed) {
        out += "]:";
        out += std::to_string(1024 + (h * 2246822519u >> 12) % 64000);
    }
}

void LogGenerator::AppendClient(std::string& out, std::uint32_t address)
{
    if (!m_ipv6Line) {
        AppendAddress(out, address);
        return;
    }
    std::string ipv4;
    AppendAddress(ipv4, address);
    AppendIpv6For(out, ipv4);
}

void LogGenerator::AppendLine(std::string& out)
{
    m_ipv6Line = m_ipv6Clients && !m_ipv6Line;
    // Most requests come from regulars, a few from addresses seen once, and now
    // and then from a near miss that the strict pattern must refuse.
    const std::uint64_t kind = Below(100);
    if (kind < 80) {
        // Squaring favours the first regulars, as real traffic favours a few clients.
        const std::uint64_t r = Below(m_regulars.size());
        AppendClient(out, m_regulars[r * r / m_regulars.size()]);
    } else if (kind < 97) {
        AppendClient(out, static_cast<std::uint32_t>(Next()));
    } else {
        for (int number = 0; number < 3; ++number) {
            AppendNumber(out, Below(256));
            out += '.';
        }
        AppendNumber(out, 256 + Below(744));
    }

    m_seconds += Below(3);
    const std::uint64_t day = m_seconds / 86400;
    out += " - - [";
    AppendNumber(out, 10 + day % 18);
    out += '/';
    out += kMonths[(day / 28) % kMonths.size()];
    out += "/2026:";
    const std::uint64_t inDay = m_seconds % 86400;
    const char clock[] = {static_cast<char>('0' + inDay / 36000),
                          static_cast<char>('0' + inDay / 3600 % 10),
                          ':',
                          static_cast<char>('0' + inDay % 3600 / 600),
                          static_cast<char>('0' + inDay % 600 / 60),
                          ':',
                          static_cast<char>('0' + inDay % 60 / 10),
                          static_cast<char>('0' + inDay % 10)};
    out.append(clock, sizeof clock);
    out += " +0000] \"";
    out += Below(10) < 8 ? "GET " : "POST ";
    const std::string_view path = kPaths[Below(kPaths.size())];
    out += path;
    if (path.back() == '=' || path.back() == '/') {
        AppendNumber(out, Below(100000));
        if (path.back() == '=' && Below(2) == 0)
            out += ".0";
    }
    out += Below(4) == 0 ? " HTTP/2.0\" " : " HTTP/1.1\" ";
    out += kStatus[Below(kStatus.size())];
    out += ' ';
    AppendNumber(out, Below(60000));
    out += " \"https://forum.example.org/index.php?topic=";
    AppendNumber(out, Below(100000));
    out += ".msg";
    AppendNumber(out, Below(1000000));
    out += "\" \"";
    out += kAgents[Below(kAgents.size())];
    out += '"';
    // A proxy's own address now and then, as some front ends log it.
    if (Below(20) == 0) {
        out += " via ";
        AppendClient(out, m_regulars[Below(50)]);
    }
    out += Below(50) == 0 ? "\r\n" : "\n";
}

std::string GenerateLog(std::size_t bytes, std::uint64_t seed, bool ipv6Clients)
{
    LogGenerator generator(seed, ipv6Clients);
    std::string log;
    log.reserve(bytes);
    std::string line;
    for (;;) {
        line.clear();
        generator.AppendLine(line);
        if (log.size() + line.size() > bytes)
            return log;
        log += line;
    }
}

} // namespace bench
