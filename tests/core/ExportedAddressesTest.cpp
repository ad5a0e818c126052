#include "core/rules/ExportedAddresses.h"

#include "BytePieces.h"
#include "TempFiles.h"
#include "core/documents/BanList.h"
#include "core/text/Utf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using testing_support::ErrorText;
using testing_support::TempDir;
using testing_support::WriteSample;
using Values = std::vector<std::uint32_t>;

const std::filesystem::path kData = VELMORA_TEST_DATA;

constexpr std::uint32_t Ip(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d)
{
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// With its byte-order mark.
std::string Utf16Le(std::string_view ascii)
{
    std::string bytes = "\xFF\xFE";
    for (const char c : ascii) {
        bytes += c;
        bytes += '\0';
    }
    return bytes;
}

core::ExportedAddresses Parse(const std::string& xml)
{
    return core::ParseExportedAddresses(xml, u"/exports/banned_ips.xml");
}

core::ExportedAddresses Ipv4Only(Values ipv4)
{
    return {std::move(ipv4), {}};
}

TEST(ExportedAddresses, ReadsTheDocumentsThisProgramWrites)
{
    for (const char* name : {"discouraged_example.xml", "banned_example.xml"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(core::ReadExportedAddresses(kData / name),
                  Ipv4Only({Ip(1, 2, 3, 4), Ip(5, 6, 7, 8)}));
    }
    for (const char* name : {"discouraged_empty.xml", "banned_empty.xml"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(core::ReadExportedAddresses(kData / name), Ipv4Only({}));
    }
    // What the export writes today, read back: the loose pattern's match and
    // a reason that needs splitting must not trip the reader.
    const core::BanListDocument document = core::BuildBanListDocument(
        u"9.8.7.6\r\n1<2&3\"4.5\r\n010.001.002.003\r\n", u"a ]]> b", core::BanListKind::Banned);
    EXPECT_EQ(Parse(core::EncodeBanListDocument(document)),
              Ipv4Only({Ip(9, 8, 7, 6), Ip(10, 1, 2, 3)}));
}

TEST(ExportedAddresses, ReadsAnyWellFormedSpellingOfTheEntries)
{
    const struct {
        const char* name;
        std::string xml;
        Values want;
    } cases[] = {
        {"no_declaration_other_whitespace",
         "<banned_ips>\n\t<entry\n  match_type='banned'\n  ip='1.2.3.4'\n/>\n</banned_ips>",
         {Ip(1, 2, 3, 4)}},
        {"character_references",
         "<banned_ips><entry ip=\"&#49;0.0.0.&#x31;\"/></banned_ips>",
         {Ip(10, 0, 0, 1)}},
        {"utf8_mark_and_comments",
         "\xEF\xBB\xBF<?xml version='1.0'?><!-- export --><discouraged_ips><entry "
         "ip=\"5.6.7.8\"><reason>&lt;x&gt;</reason></entry></discouraged_ips>",
         {Ip(5, 6, 7, 8)}},
        {"utf16_document",
         Utf16Le("<banned_ips><entry ip=\"1.2.3.4\"/></banned_ips>"),
         {Ip(1, 2, 3, 4)}},
        {"ips_that_are_no_plain_address_are_passed_over",
         "<banned_ips><entry ip=\"10.0.0.0/8\"/><entry ip=\"1.2.3.4:80\"/><entry ip=\" 1.2.3.4\"/>"
         "<entry ip=\"1.2.3.*\"/><entry ip=\"\"/><entry/><entry ip=\"7.7.7.7\"/></banned_ips>",
         {Ip(7, 7, 7, 7)}},
        {"only_entries_directly_under_the_root",
         "<banned_ips ip=\"1.1.1.1\"><other ip=\"2.2.2.2\"><entry ip=\"3.3.3.3\"/></other>"
         "<entry ip=\"4.4.4.4\"/></banned_ips>",
         {Ip(4, 4, 4, 4)}},
        {"repeats_kept",
         "<banned_ips><entry ip=\"4.4.4.4\"/><entry ip=\"004.4.4.4\"/></banned_ips>",
         {Ip(4, 4, 4, 4), Ip(4, 4, 4, 4)}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Parse(c.xml), Ipv4Only(c.want));
        // In pieces of one byte: expat keeps the state between them.
        EXPECT_EQ(testing_support::ParseByteByByte<core::ExportedAddressParser>(c.xml),
                  Ipv4Only(c.want));
    }
}

// An IPv6 `ip` by its value, whatever its text form; one that is no plain
// address (brackets, a zone, a prefix) is passed over as an IPv4 one is.
TEST(ExportedAddresses, ReadsIpv6AddressesInEveryTextForm)
{
    const auto v6 = [](std::string_view text) { return *core::ParseIpv6Address(text); };
    const struct {
        const char* name;
        std::string ip;
        std::vector<core::Ipv6Address> want;
    } cases[] = {
        {"rfc_5952", "2001:db8::1", {v6("2001:db8::1")}},
        {"upper_case", "2001:DB8::1", {v6("2001:db8::1")}},
        {"eight_groups", "2001:db8:0:0:0:0:0:1", {v6("2001:db8::1")}},
        {"leading_zeros", "2001:0db8:0000:0000:0000:0000:0000:0001", {v6("2001:db8::1")}},
        {"compressed_elsewhere", "2001:db8:0:0::0:1", {v6("2001:db8::1")}},
        {"mapped_dotted", "::ffff:203.0.113.5", {v6("::ffff:cb00:7105")}},
        {"mapped_in_hex", "::FFFF:CB00:7105", {v6("::ffff:cb00:7105")}},
        {"a_port_without_brackets_is_an_address", "2001:db8::1:443", {v6("2001:db8::1:443")}},
        {"character_reference", "2001:db8::&#x31;", {v6("2001:db8::1")}},
        {"in_brackets", "[2001:db8::1]", {}},
        {"with_a_port", "[2001:db8::1]:443", {}},
        {"with_a_zone", "fe80::1%eth0", {}},
        {"a_prefix", "2001:db8::/32", {}},
        {"blank_around", " 2001:db8::1", {}},
        {"two_gaps", "2001::db8::1", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string xml = "<discouraged_ips><entry ip=\"1.2.3.4\"/><entry ip=\"" + c.ip +
                                "\"/><entry ip=\"5.6.7.8\"/></discouraged_ips>";
        const core::ExportedAddresses want{{Ip(1, 2, 3, 4), Ip(5, 6, 7, 8)}, c.want};
        EXPECT_EQ(Parse(xml), want);
        EXPECT_EQ(testing_support::ParseByteByByte<core::ExportedAddressParser>(xml), want);
    }
}

TEST(ExportedAddresses, RefusesWhatIsNoExportAndEveryDocumentTypeDeclaration)
{
    const std::string file = "Datei \"/exports/banned_ips.xml\", Zeile ";
    const std::string doctype = ": eine Dokumenttyp-Deklaration (<!DOCTYPE>) wird nicht gelesen, "
                                "ein Export enthält keine";
    const struct {
        const char* name;
        std::string xml;
        std::string want;
    } cases[] = {
        {"empty", "", file + "1: kein gültiges XML: no element found"},
        {"not_closed", "<banned_ips>\n<entry ip=\"1.2.3.4\">\n",
         file + "3: kein gültiges XML: no element found"},
        {"mismatched_tag", "<banned_ips>\n</entry>", file + "2: kein gültiges XML: mismatched tag"},
        {"undeclared_entity", "<banned_ips><entry ip=\"&x;\"/></banned_ips>",
         file + "1: kein gültiges XML: undefined entity"},
        {"plain_text", "1.2.3.4\n5.6.7.8\n", file + "1: kein gültiges XML: syntax error"},
        {"other_root", "<?xml version=\"1.0\"?>\n<entries><entry ip=\"1.2.3.4\"/></entries>",
         file + "2: kein Export gesperrter Adressen, das Wurzelelement ist <entries> statt "
                "<discouraged_ips> oder <banned_ips>"},
        {"external_entity",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE banned_ips [<!ENTITY x SYSTEM "
         "\"file:///etc/passwd\">]>"
         "<banned_ips><entry ip=\"&x;\"/></banned_ips>",
         file + "2" + doctype},
        {"billion_laughs",
         "<!DOCTYPE banned_ips [<!ENTITY a \"1.2.3.4\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
         "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;\"><!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;\">]>"
         "<banned_ips><entry ip=\"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\"/></banned_ips>",
         file + "1" + doctype},
        {"external_dtd", "<!DOCTYPE banned_ips SYSTEM \"http://example.com/x.dtd\"><banned_ips/>",
         file + "1" + doctype},
        {"bare_doctype", "<!DOCTYPE banned_ips><banned_ips/>", file + "1" + doctype},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ErrorText([&] { Parse(c.xml); }), c.want);
    }
}

TEST(ExportedAddresses, ReadsTheFileByItsPath)
{
    const TempDir dir;
    const auto path =
        WriteSample(dir, "old.xml", "<discouraged_ips><entry ip=\"1.2.3.4\"/></discouraged_ips>");
    EXPECT_EQ(core::ReadExportedAddresses(path), Ipv4Only({Ip(1, 2, 3, 4)}));
    const auto bad = WriteSample(dir, "bad.xml", "<discouraged_ips>");
    EXPECT_EQ(ErrorText([&] { core::ReadExportedAddresses(bad); }),
              "Datei \"" + bad.string() + "\", Zeile 1: kein gültiges XML: no element found");
}

} // namespace
