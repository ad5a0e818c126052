// What an IPv6 address in a log is, stated once, and the PCRE2 pattern that
// says it (16-bit library, UTF mode, as the IPv4 patterns): the reference
// that the byte scan (Ipv6ByteScan.h) and the scanner of UTF-16 text
// (Ipv6Scanner.h) are held to. Compiling throws only std::bad_alloc; a scan
// ends at an engine error with the results found so far.
//
// The rule. Call hex digits, the colon and the full stop, together with
// every other word character ([A-Za-z0-9_], as \w reads it without Unicode
// properties), run characters; a token is a longest stretch of them. A match
// is a whole token, or a whole token but its last character, when that is a
// full stop or a colon after a hex digit ("from 2001:db8::1." and
// "2001:db8::1: refused" end a sentence or a field). The match is one of the
// text forms of RFC 4291 section 2.2, as ParseIpv6Address reads them (eight
// groups of one to four hex digits in either case; `::` once for one or more
// zero groups; the last two groups as a dotted IPv4 address of the strict
// IPv4 pattern's octets, leading zeros allowed), except `::` alone. So:
//  - a match starts after a character that is no run character (or at the
//    text's start) and ends before one, or before a full stop or colon and
//    then one;
//  - brackets, a zone and a port in brackets stay outside: [2001:db8::1]:443
//    and fe80::1%eth0 give 2001:db8::1 and fe80::1;
//  - a port without brackets is read as part of the address when the whole
//    is one (2001:db8::1:443 has seven groups and one `::`), and the token is
//    no address otherwise;
//  - `::` alone is no match: it is nobody's address (the unspecified one) and
//    it is everywhere in code and prose ("foo :: Int", "[::]:80" of a server
//    that listens on every interface);
//  - whatever the grammar reads as an address is one, though some scopes of
//    code (a::b, dead::beef) and EUI-64 identifiers (00:1a:2b:ff:fe:3c:4d:5e)
//    read so too; a scope with any letter after f (std::vector), times
//    (12:34:56), MAC addresses (six groups), hex dumps and version strings
//    are no addresses.
// A match is decided by the character before it, at most kLongestIpv6Text
// characters and the two after it.
#pragma once

#include "core/scan/AddressPatterns.h"
#include "core/scan/Ipv6Address.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// The longest token that holds a match: the match and a full stop or colon.
inline constexpr std::size_t kLongestIpv6Token = kLongestIpv6Text + 1;

// The pattern, built from RFC 3986's grammar of the forms (section 3.2.2)
// and the rule above.
const std::u16string& Ipv6AddressPattern();

// Every match of the pattern in the text, left to right; an unpaired
// surrogate reads U+FFFD.
std::vector<std::u16string> FindIpv6Addresses(std::u16string_view text,
                                              Engine engine = Engine::Jit);

namespace detail {

// Whether the character is a run character of the rule.
template <class Char> constexpr bool IsIpv6RunCharacter(Char c)
{
    const auto u = static_cast<std::uint32_t>(c);
    return u - '0' < 10u || (u | 0x20u) - 'a' < 26u || u == '_' || u == ':' || u == '.';
}

// The match a token p[0, n) holds, by the rule: its length (the token's or
// one less), with its value, or 0. The token must be whole: the characters
// before and after it are no run characters.
template <class Char>
constexpr std::size_t Ipv6MatchInToken(const Char* p, std::size_t n, Ipv6Address& address)
{
    if (n >= 2 && (p[n - 1] == '.' || p[n - 1] == ':') && HexValue(p[n - 2]) >= 0)
        --n;
    if (n == 2 && p[0] == ':' && p[1] == ':')
        return 0;
    return ParseIpv6(p, n, address) ? n : 0;
}

// The pattern, compiled on first use, and anchored at compile time for the
// scanner's tries at token starts.
const Pcre2Regex& CompiledIpv6Pattern();
const Pcre2Regex& AnchoredIpv6Pattern();

} // namespace detail

} // namespace core
