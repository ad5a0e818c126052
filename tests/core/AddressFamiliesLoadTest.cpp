// The loader with IPv6 addresses looked for: every cut of the text, every
// thread count and every way of reading it gives the matches of both
// families' references over the whole text, merged in text order, the IPv4
// matches inside IPv6 ones dropped and, with both families, IPv4-mapped
// addresses counted as their IPv4 address.
#include "core/load/AddressLoader.h"

#include "ByteScanLevels.h"
#include "Ipv6ScanCases.h"
#include "LoaderSources.h"
#include "Loads.h"
#include "OrderedCollector.h"
#include "ReferenceList.h"
#include "core/load/ChunkReader.h"
#include "core/scan/AddressMatcher.h"
#include "core/scan/Ipv6Keys.h"
#include "core/scan/Ipv6TextScan.h"
#include "core/text/TextDecoder.h"
#include "core/text/TextLines.h"
#include "core/text/Utf.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

namespace {

using Addresses = std::vector<std::u16string>;
using core::AddressFamilies;
using testing_support::MemoryFile;
using testing_support::Pieces;

std::string Utf16Le(std::u16string_view text)
{
    std::string bytes = "\xFF\xFE";
    for (const char16_t unit : text) {
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return bytes;
}

const std::u16string kMixed =
    u"a 2001:DB8:0:0:0:0:0:1 x [2001:db8::1]:443 c ::ffff:203.0.113.5 d 203.0.113.5\r\n"
    u"10.0.0.1 fe80::1%eth0 64:ff9b::198.51.100.1 12:34:56 std::vector 00:1a:2b:3c:4d:5e\n"
    u"[10/Oct/2023:13:55:36 +0000] 1.2.3.4:80 fe80::1 x:5.6.7.8 ::ffff:010.001.002.003 "
    u"2001:db8::1:443 caf\u00e9::1 1::2.3.4.5 :: ::1. 2001:db8::1: 9.9.9.9";

// Every row of the IPv6 table and the mixed text, one after another, as one log.
std::u16string AllCases()
{
    std::u16string all = kMixed + u"\n";
    for (const ipv6_cases::Ipv6Case& c : ipv6_cases::kCases) {
        all += c.text + u"\n";
    }
    return all;
}

TEST(AddressFamiliesLoad, TheMixedTextGivesEachFamilysAddressesInTextOrder)
{
    const std::string bytes = core::ToUtf8(kMixed);
    EXPECT_EQ(testing_support::ReferenceMatches(bytes, AddressFamilies::Both),
              (Addresses{u"2001:db8::1", u"2001:db8::1", u"203.0.113.5", u"203.0.113.5",
                         u"10.0.0.1", u"fe80::1", u"64:ff9b::c633:6401", u"1.2.3.4", u"fe80::1",
                         u"5.6.7.8", u"10.1.2.3", u"2001:db8::1:443", u"::1", u"1::203:405", u"::1",
                         u"2001:db8::1", u"9.9.9.9"}));
    EXPECT_EQ(testing_support::ReferenceMatches(bytes, AddressFamilies::Ipv6),
              (Addresses{u"2001:db8::1", u"2001:db8::1", u"::ffff:203.0.113.5", u"fe80::1",
                         u"64:ff9b::c633:6401", u"fe80::1", u"::ffff:10.1.2.3", u"2001:db8::1:443",
                         u"::1", u"1::203:405", u"::1", u"2001:db8::1"}));
    // IPv4 alone finds what it always found, the dotted tails included.
    EXPECT_EQ(testing_support::ReferenceMatches(bytes, AddressFamilies::Ipv4),
              testing_support::ReferenceMatches(bytes));
}

class FamiliesAtEveryLevel : public testing::TestWithParam<core::ByteScanLevel> {};

TEST_P(FamiliesAtEveryLevel, EveryPathGivesTheReferencesMatches)
{
    const scan_levels::LevelGuard guard(GetParam());
    if (!guard.Holds(GetParam())) {
        GTEST_SKIP() << "the processor lacks this level";
    }
    const std::u16string text = AllCases();
    for (const AddressFamilies families :
         {AddressFamilies::Ipv4, AddressFamilies::Ipv6, AddressFamilies::Both}) {
        for (const std::string& bytes : {core::ToUtf8(text), Utf16Le(text)}) {
            SCOPED_TRACE(testing::Message() << "families " << static_cast<int>(families)
                                            << ", bytes " << bytes.size());
            const Addresses want = testing_support::ReferenceMatches(bytes, families);
            for (const std::size_t chunkSize : {4, 7, 64, 4096}) {
                for (const unsigned threads : {1u, 4u}) {
                    SCOPED_TRACE(testing::Message()
                                 << "chunk " << chunkSize << ", threads " << threads);
                    core::detail::LoadProgress progress(nullptr, 0);
                    const core::LoadSettings settings{chunkSize, threads, {}, families};
                    const core::detail::ReadContext context{progress, settings, threads};
                    for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, bytes.size()}) {
                        testing_support::OrderedCollector found;
                        core::detail::ReadStream(Pieces(bytes, piece), found, 0, context);
                        EXPECT_EQ(found.Addresses(), want) << "stream in pieces of " << piece;
                    }
                    const MemoryFile file(bytes);
                    testing_support::OrderedCollector found;
                    core::detail::ReadDescriptor(file.fd(), u"test", found, 0, context);
                    EXPECT_EQ(found.Addresses(), want) << "at offsets";
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Levels, FamiliesAtEveryLevel, testing::ValuesIn(scan_levels::kLevels));

TEST(AddressFamiliesLoad, OneAddressInAllItsFormsIsOneVisitor)
{
    const std::string log = "2001:DB8::1 once\n2001:db8:0:0:0:0:0:1 [2001:0db8::0001]:80\n"
                            "::ffff:203.0.113.5 203.0.113.5 ::FFFF:CB00:7105\n"
                            "::ffff:198.51.100.7 2001:db8::2\n";
    const MemoryFile both(log);
    core::LoadSettings settings;
    settings.families = AddressFamilies::Both;
    core::LoadRequest request;
    request.sources = {core::LoadSource::Descriptor(both.fd(), u"log")};
    request.keep = core::KeepRule::AtLeast(1);
    request.settings = settings;
    const core::LoadedList list = core::LoadList(request);
    EXPECT_EQ(testing_support::Texts(list.addresses),
              (Addresses{u"2001:db8::1", u"203.0.113.5", u"198.51.100.7", u"2001:db8::2"}));
    EXPECT_EQ(list.counts[0], 3u);
    EXPECT_EQ(list.counts[1], 3u);

    // IPv6 alone keeps the mapped ones as IPv6 addresses, and exactly once
    // drops the repeated ones.
    const MemoryFile six(log);
    settings.families = AddressFamilies::Ipv6;
    EXPECT_EQ(testing_support::Texts(testing_support::LoadAddressList(
                  {core::LoadSource::Descriptor(six.fd(), u"log")}, nullptr, settings)),
              (Addresses{u"::ffff:198.51.100.7", u"2001:db8::2"}));
}

} // namespace
