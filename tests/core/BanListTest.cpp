/*
 * Checks how a ban list, given as text or as packed address keys, becomes an XML document, how
 * that document is encoded and saved, and how the export works with the window's dialogs. Entry
 * spells out the expected markup by hand and Entries strips a document down to its middle items,
 * so many tests need no output of the builder as their yardstick. Others compare the text path
 * with the key path, or the bytes with stored fixtures or xmllint's reading. The discouraged kind
 * takes strict IPv4 addresses and the banned kind takes looser matches, which is why the case
 * tables hold a result for each. Tests that need a folder or a window create their own, so none
 * relies on another having run.
 */
#include "core/documents/BanList.h"

#include "FakeWindow.h"
#include "Ipv6ScanCases.h"
#include "TempFiles.h"
#include "core/Error.h"
#include "core/load/AddressLoader.h"
#include "core/scan/Ipv6Keys.h"
#include "core/text/Utf.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using core::BanListKind;
using testing_support::ErrorText;
using testing_support::FakeWindow;
using testing_support::ReadBytes;
using testing_support::TempDir;
using testing_support::WriteBytes;

const std::filesystem::path kData = VELMORA_TEST_DATA;

// Any kind other than Discouraged yields "banned", so a further kind would need its own branch
// here before Entry could be used for it.
std::u16string MatchType(BanListKind kind)
{
    return kind == BanListKind::Discouraged ? u"discouraged" : u"banned";
}

// One entry item as the import format has it, for an address and reason that
// need no escaping.
std::u16string Entry(std::u16string_view ip, BanListKind kind, std::u16string_view reason)
{
    // Lines inside an item are parted by a lone CR; the CR LF after an item is not part of it and
    // is added on encoding. With a 7-character address and the reason Spam this comes to 96
    // characters for discouraged and 91 for banned, the entry lengths in kFileCases.
    return u"  <entry ip=\"" + std::u16string(ip) + u"\" match_type=\"" + MatchType(kind) +
           u"\">\r    <reason><![CDATA[" + std::u16string(reason) + u"]]></reason>\r  </entry>";
}

// Returns the items between the first, which is the header, and the last, which closes the root
// element. A document without addresses has just those two and gives an empty list.
std::vector<std::u16string> Entries(const core::BanListDocument& document)
{
    // A document too short to have both outer items is reported as a failure. Without this it
    // would look the same as a valid document with no entries, and a test expecting none would
    // pass.
    if (document.size() < 2) {
        ADD_FAILURE() << "a document has a header and a closing item";
        return {};
    }
    std::vector<std::u16string> entries;
    // The bound is written as i + 1 < size because size() - 1 would wrap around for an unsigned
    // zero.
    for (std::size_t i = 1; i + 1 < document.size(); ++i) {
        entries.push_back(document[i]);
    }
    return entries;
}

// Makes gtest show the case's name in place of its index. The names must be unique within a table
// and hold only letters, digits and underscores, or gtest rejects them.
template <typename Case> std::string CaseName(const testing::TestParamInfo<Case>& param)
{
    return param.param.name;
}

// --- Whole files, byte for byte -------------------------------------------

struct FileCase {
    const char* name;
    // Selects the root element, the match type and the address pattern together.
    BanListKind kind;
    std::u16string memo;
    const char* fixture;
    // Bytes of the encoded file, including the CR LF after each item.
    std::size_t size;
    // UTF-16 units of each item without its CR LF, header first and closing item last.
    std::vector<std::size_t> itemLengths;
};

// The two length columns must agree: for pure ASCII the size is the sum of the item lengths plus 2
// for each item. For example_discouraged that is 56 + 96 + 96 + 18 = 266, plus 4 * 2, which gives
// 274. The two kinds differ by 5 in each item because "discouraged_ips" is 5 longer than
// "banned_ips", and "discouraged" 5 longer than "banned".
const FileCase kFileCases[] = {
    {"example_discouraged",
     BanListKind::Discouraged,
     u"1.2.3.4\r\n5.6.7.8\r\n",
     "discouraged_example.xml",
     274,
     {56, 96, 96, 18}},
    {"example_banned",
     BanListKind::Banned,
     u"1.2.3.4\r\n5.6.7.8\r\n",
     "banned_example.xml",
     254,
     {51, 91, 91, 13}},
    {"no_address_discouraged",
     BanListKind::Discouraged,
     u"only words\r\nand more\r\n",
     "discouraged_empty.xml",
     78,
     {56, 18}},
    {"no_address_banned",
     BanListKind::Banned,
     u"only words\r\nand more",
     "banned_empty.xml",
     68,
     {51, 13}},
};

// Used by the TEST_P cases only. The plain TEST further down shares the suite name but not this
// class; the instantiation prefix turns the parameterized suite into Fixtures/BanListFile, so
// gtest does not see two fixture classes in one suite.
class BanListFile : public testing::TestWithParam<FileCase> {};

TEST_P(BanListFile, ExportWritesExactlyTheFixtureOverAnExistingFile)
{
    const FileCase& c = GetParam();
    TempDir dir;
    const auto target = dir / "chosen.xml";
    // The old content is longer than the largest fixture, 274 bytes, so a save that overwrote the
    // start without cutting the rest would leave a tail of # characters and fail the comparison.
    WriteBytes(target, std::string(1000, '#'));
    FakeWindow window;
    window.memo = c.memo;
    window.saveDialog.ConfirmWith(target.u16string());

    // The window's reason is left at its default, which has to be Spam for the bytes to match the
    // fixtures.
    core::ExportBanList(window, c.kind);

    const std::string want = ReadBytes(kData / c.fixture);
    // Checks the fixture itself first, so that a changed file, for instance one whose CR LF pairs
    // were converted, is told apart from a wrong export.
    EXPECT_EQ(want.size(), c.size) << "fixture damaged";
    EXPECT_EQ(ReadBytes(target), want);
}

TEST_P(BanListFile, ItemsSplitWhereTheFormatSays)
{
    const FileCase& c = GetParam();
    const auto document = core::BuildBanListDocument(c.memo, u"Spam", c.kind);

    std::vector<std::size_t> lengths;
    for (std::size_t i = 0; i < document.size(); ++i) {
        lengths.push_back(document[i].size());
    }
    // The bytes alone would not show a wrong split, since moving text from one item to the next
    // could still encode to a similar file. The lengths pin down where each item ends.
    EXPECT_EQ(lengths, c.itemLengths);
    EXPECT_EQ(core::EncodeBanListDocument(document), ReadBytes(kData / c.fixture));
    // The size is asked of the document, not of the encoded bytes, so the two ways of arriving at
    // it are checked separately against the same number.
    EXPECT_EQ(document.EncodedSize(), c.size);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, BanListFile, testing::ValuesIn(kFileCases), CaseName<FileCase>);

// A document far larger than the pieces it is written in: entries cut at every
// place by the writer's blocks, entries larger than a block, a save long enough
// to start the disk's work part way, and the text between two addresses just
// below, at and above the length that is copied in one fixed-size move (128
// bytes: the reason's 46th character for banned, its 41st for discouraged).
// From the list's text and from its keys, the file holds exactly the items,
// each followed by CR LF.
TEST(BanListFile, LargeDocumentIsWrittenWhole)
{
    // Apart from address and reason, a discouraged entry has 85 characters, and the CR LF makes
    // 87: a reason of 41 gives a gap of 128. For banned it is 82, so 46 is needed. Each case runs
    // for both kinds, but its name holds only for the kind it mentions; gap_127_banned, for
    // example, gives 132 for discouraged. A change to the entry markup shifts these numbers, and
    // the reasons must then be changed too.
    const struct {
        const char* name;
        int addresses;
        std::u16string reason;
    } cases[] = {
        {"many_entries", 100'000, u"Spam"},
        {"entries_larger_than_a_block", 3, std::u16string(1'500'000, u'x')},
        {"gap_127_discouraged", 30'000, std::u16string(40, u'r')},
        {"gap_128_discouraged", 30'000, std::u16string(41, u'r')},
        {"gap_129_discouraged", 30'000, std::u16string(42, u'r')},
        {"gap_127_banned", 30'000, std::u16string(45, u'r')},
        {"gap_128_banned", 30'000, std::u16string(46, u'r')},
        {"gap_129_banned", 30'000, std::u16string(47, u'r')},
    };
    TempDir dir;
    for (const auto& c : cases) {
        for (const BanListKind kind : {BanListKind::Discouraged, BanListKind::Banned}) {
            std::u16string memo;
            std::vector<core::AddressKey> keys;
            // The expected bytes are put together here from literals and Entry, not taken from the
            // encoder, so an error common to building and encoding still shows. Only the root
            // element's name comes from KindInfo.
            std::string want =
                core::ToUtf8(u"<?xml version=\"1.0\" encoding=\"utf-8\"?>\r<" +
                             std::u16string(core::KindInfo(kind).rootElement) + u">\r\n");
            // The last three numbers are the bytes of the index, which keeps the addresses
            // distinct. For i = 70000 they are 1, 17 and 112, and since 70000 is not a multiple of
            // 3 the address is 10.1.17.112. Multiples of 3 start with 010, whose leading zero must
            // survive into the file on both paths.
            for (int i = 0; i < c.addresses; ++i) {
                // Lengths from 8 to 15 characters, leading zeros too.
                const std::string ip = (i % 3 == 0 ? "010." : "10.") + std::to_string(i >> 16) +
                                       "." + std::to_string((i >> 8) & 255) + "." +
                                       std::to_string(i & 255);
                // The address is pure ASCII, so widening it character by character is a correct
                // conversion to UTF-16.
                const std::u16string address(ip.begin(), ip.end());
                memo += address + u"\r\n";
                keys.push_back(core::PackAddress(address));
                want += core::ToUtf8(Entry(address, kind, c.reason)) + "\r\n";
            }
            want +=
                core::ToUtf8(u"</" + std::u16string(core::KindInfo(kind).rootElement) + u">\r\n");

            // Both sources are held against the same expected bytes, which also proves that a
            // packed key keeps the leading zeros of its address.
            for (const bool fromKeys : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << c.name
                             << (kind == BanListKind::Discouraged ? " discouraged" : " banned")
                             << (fromKeys ? " from keys" : " from text"));
                const auto document = fromKeys ? core::BuildBanListDocument(keys, c.reason, kind)
                                               : core::BuildBanListDocument(memo, c.reason, kind);
                // A wrong size ends the whole test here, before large files are written and
                // compared for the remaining cases.
                ASSERT_EQ(document.EncodedSize(), want.size());
                // The same name is used throughout, so each save after the first replaces a file
                // that is often of another length.
                const auto target = dir / "large.xml";
                core::SaveBanListDocument(document, target);
                // The comparison is wrapped in EXPECT_TRUE because EXPECT_EQ would print both
                // strings, which run to megabytes, when they differ.
                EXPECT_TRUE(ReadBytes(target) == want) << "the saved file differs";
                EXPECT_TRUE(core::EncodeBanListDocument(document) == want) << "the bytes differ";
            }
        }
    }
}

// --- Which addresses become entries ----------------------------------------

// A list long enough to be scanned in slices: whatever the line breaks and
// wherever a character that is no part of a plain list stands, the entries are
// the matches FindAddresses gives for the whole text.
TEST(BanListAddresses, LongListGivesTheMatchesOfTheWholeText)
{
    const auto list = [](std::u16string_view lineBreak) {
        std::u16string text;
        for (int i = 0; i < 100'000; ++i) {
            const std::string ip = std::to_string(i % 300) + "." + std::to_string(i / 300) + ".0." +
                                   std::to_string(i % 7) + (i % 11 == 0 ? ".5" : "");
            text.append(ip.begin(), ip.end());
            text += lineBreak;
        }
        return text;
    };
    // The last two cases put one character that does not belong in a plain list at the far end or
    // at the very start, so both a late and an immediate departure from the plain form are
    // covered.
    const struct {
        const char* name;
        std::u16string text;
    } cases[] = {
        {"crlf", list(u"\r\n")},
        {"lone_cr", list(u"\r")},
        {"lone_lf", list(u"\n")},
        {"blank_at_the_end", list(u"\r\n") + u"1.2.3.4 5"},
        {"letter_at_the_start", u"x" + list(u"\r\n")},
    };
    for (const auto& c : cases) {
        for (const BanListKind kind : {BanListKind::Discouraged, BanListKind::Banned}) {
            SCOPED_TRACE(testing::Message()
                         << c.name
                         << (kind == BanListKind::Discouraged ? " discouraged" : " banned"));
            std::vector<std::u16string> want;
            // The yardstick is one scan over the undivided text with the kind's own pattern. An
            // address cut in two or reported twice where slices meet would show as a difference in
            // number or order.
            for (const auto& ip : core::FindAddresses(c.text, core::KindInfo(kind).pattern)) {
                want.push_back(Entry(ip, kind, u"Spam"));
            }
            const auto entries = Entries(core::BuildBanListDocument(c.text, u"Spam", kind));
            // Checked before the contents so that a failure gives two numbers instead of thousands
            // of entries.
            ASSERT_EQ(entries.size(), want.size());
            EXPECT_TRUE(entries == want);
        }
    }
}

// Both result columns hold addresses as they stand in the entry, in text order and with repeats
// kept.
struct AddressCase {
    const char* name;
    std::u16string memo;
    std::vector<std::u16string> discouraged;
    std::vector<std::u16string> banned;
};

const AddressCase kAddressCases[] = {
    {"value_above_255", u"10.0.0.256\r\n", {}, {u"10.0.0.256"}},
    {"five_numbers", u"1.2.3.4.5\r\n", {u"1.2.3.4"}, {u"1.2.3.4.5"}},
    {"text_around", u"from 1.2.3.4 at noon", {u"1.2.3.4"}, {u"1.2.3.4"}},
    {"same_twice_in_list_order",
     u"9.9.9.9\r\n1.2.3.4\r\n1.2.3.4\r\n",
     {u"9.9.9.9", u"1.2.3.4", u"1.2.3.4"},
     {u"9.9.9.9", u"1.2.3.4", u"1.2.3.4"}},
    {"last_line_without_break",
     u"1.2.3.4\r\n5.6.7.8",
     {u"1.2.3.4", u"5.6.7.8"},
     {u"1.2.3.4", u"5.6.7.8"}},
};

class BanListAddresses : public testing::TestWithParam<AddressCase> {};

TEST_P(BanListAddresses, EveryMatchOfTheKindsPatternIsOneEntry)
{
    const AddressCase& c = GetParam();
    for (const BanListKind kind : {BanListKind::Discouraged, BanListKind::Banned}) {
        SCOPED_TRACE(kind == BanListKind::Discouraged ? "discouraged" : "banned");
        std::vector<std::u16string> want;
        for (const auto& ip : kind == BanListKind::Discouraged ? c.discouraged : c.banned) {
            want.push_back(Entry(ip, kind, u"Spam"));
        }
        EXPECT_EQ(Entries(core::BuildBanListDocument(c.memo, u"Spam", kind)), want);
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, BanListAddresses, testing::ValuesIn(kAddressCases),
                         CaseName<AddressCase>);

// --- IPv6 addresses -------------------------------------------------------

using core::AddressFamilies;

// The families are part of each case because the same text gives different entries under each
// setting. IPv4 addresses are still found with Ipv6 chosen; Both differs from it in turning
// IPv4-mapped addresses into plain IPv4.
struct Ipv6DocumentCase {
    const char* name;
    AddressFamilies families;
    std::u16string memo;
    std::vector<std::u16string> discouraged;
    std::vector<std::u16string> banned;
};

const Ipv6DocumentCase kIpv6DocumentCases[] = {
    {"default_ignores_ipv6",
     AddressFamilies::Ipv4,
     u"2001:db8::1\r\n::ffff:1.2.3.4\r\n5.6.7.8 2001:db8::9\r\n",
     {u"1.2.3.4", u"5.6.7.8"},
     {u"1.2.3.4", u"5.6.7.8 2001"}},
    {"forms_in_rfc_5952",
     AddressFamilies::Ipv6,
     u"2001:DB8:0:0:0:0:0:1\r\n2001:0db8::0001\r\nfe80::1%eth0\r\n",
     {u"2001:db8::1", u"2001:db8::1", u"fe80::1"},
     {u"2001:db8::1", u"2001:db8::1", u"fe80::1"}},
    {"in_text_order_with_brackets",
     AddressFamilies::Ipv6,
     u"1.1.1.1 from [2001:db8::1]:443 then 3.3.3.3, http://[2001:db8::2]/x",
     {u"1.1.1.1", u"2001:db8::1", u"3.3.3.3", u"2001:db8::2"},
     {u"1.1.1.1", u"2001:db8::1", u"3.3.3.3", u"2001:db8::2"}},
    // No IPv4 match inside an IPv6 address; the loose pattern reads neither
    // into one nor across one.
    {"dotted_tail_is_one_address",
     AddressFamilies::Ipv6,
     u"::ffff:1.2.3.4\r\n64:ff9b::1.2.3.4\r\n2001:db8::1:2:3:4\r\n5.6.7.8 2001:db8::9\r\n",
     {u"::ffff:1.2.3.4", u"64:ff9b::102:304", u"2001:db8::1:2:3:4", u"5.6.7.8", u"2001:db8::9"},
     {u"::ffff:1.2.3.4", u"64:ff9b::102:304", u"2001:db8::1:2:3:4", u"5.6.7.8", u"2001:db8::9"}},
    {"mapped_is_ipv4_with_both",
     AddressFamilies::Both,
     u"::ffff:1.2.3.4\r\n::FFFF:0a00:0001\r\n::ffff:001.002.003.004\r\n64:ff9b::1.2.3.4\r\n",
     {u"1.2.3.4", u"10.0.0.1", u"1.2.3.4", u"64:ff9b::102:304"},
     {u"1.2.3.4", u"10.0.0.1", u"1.2.3.4", u"64:ff9b::102:304"}},
    {"beside_an_unpaired_surrogate",
     AddressFamilies::Ipv6,
     std::u16string(1, char16_t{0xD800}) + u" [2001:db8::1] 1.2.3.4\r\n",
     {u"2001:db8::1", u"1.2.3.4"},
     {u"2001:db8::1", u"1.2.3.4"}},
    {"traps_are_no_addresses",
     AddressFamilies::Both,
     u"at 12:34:56 std::vector 00:1a:2b:3c:4d:5e :: [::]:80\r\n1.2.3.4.5\r\n",
     {u"1.2.3.4"},
     {u"1.2.3.4.5"}},
};

class BanListIpv6 : public testing::TestWithParam<Ipv6DocumentCase> {};

TEST_P(BanListIpv6, EntriesAreTheFamiliesAddressesInTextOrder)
{
    const Ipv6DocumentCase& c = GetParam();
    for (const BanListKind kind : {BanListKind::Discouraged, BanListKind::Banned}) {
        SCOPED_TRACE(kind == BanListKind::Discouraged ? "discouraged" : "banned");
        std::vector<std::u16string> want;
        for (const auto& ip : kind == BanListKind::Discouraged ? c.discouraged : c.banned) {
            want.push_back(Entry(ip, kind, u"Spam"));
        }
        const core::BanListDocument document =
            core::BuildBanListDocument(c.memo, u"Spam", kind, c.families);
        EXPECT_EQ(Entries(document), want);
        // Checked here as well because rewriting makes an entry's address shorter or longer than
        // its text in the memo, so the size cannot be taken from the source text.
        EXPECT_EQ(document.EncodedSize(), core::EncodeBanListDocument(document).size());
    }
}

INSTANTIATE_TEST_SUITE_P(Lists, BanListIpv6, testing::ValuesIn(kIpv6DocumentCases),
                         CaseName<Ipv6DocumentCase>);

// The documents find the IPv6 addresses that every scan of the IPv6 rule
// finds, over its whole table of forms and traps.
TEST(BanListIpv6Rule, FindsWhatTheIpv6ScansFind)
{
    for (const ipv6_cases::Ipv6Case& c : ipv6_cases::kCases) {
        SCOPED_TRACE(c.name);
        std::vector<std::u16string> want;
        for (const std::u16string& match : c.want) {
            // The table holds matches as they stand in the text, while documents hold the
            // rewritten form, so the expected side is converted first. The result is dereferenced
            // without a check: each match in the table must parse as an IPv6 address.
            want.push_back(core::FormatIpv6Address(*core::ParseIpv6Address(match)));
        }
        std::vector<std::u16string> found;
        core::ForEachBanListAddress(c.text, BanListKind::Discouraged, AddressFamilies::Ipv6,
                                    [&](std::u16string_view, const core::Ipv6Address* ipv6) {
                                        // The callback is also given matches that come with no
                                        // IPv6 address. They are left out because the table's
                                        // expectations are about IPv6 alone.
                                        if (ipv6 != nullptr) {
                                            found.push_back(core::FormatIpv6Address(*ipv6));
                                        }
                                    });
        EXPECT_EQ(found, want);
    }
}

// --- Reasons --------------------------------------------------------------

TEST(BanListReason, IsWrittenUnchangedIntoEveryEntry)
{
    // Inside a CDATA section markup characters need no escaping, so the reason must appear exactly
    // as given, line breaks included. The lone_brackets case ends in two brackets right before the
    // section's own terminator, which gives ]]]]> and must not be taken for a terminator within
    // the reason.
    const struct {
        const char* name;
        std::u16string reason;
    } cases[] = {
        {"empty", u""},
        {"blanks_kept", u"  spam bot  "},
        {"pasted_line_breaks", u"spam\r\nbot\rnet\n"},
        {"tab", u"spam\tbot"},
        {"xml_characters", u"<b>&amp;\"'</b>"},
        {"lone_brackets", u"]] ]> ]]"},
        {"non_ascii", u"Spam über \U0001F600"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto document =
            core::BuildBanListDocument(u"1.2.3.4 5.6.7.8", c.reason, BanListKind::Discouraged);
        EXPECT_EQ(Entries(document), (std::vector<std::u16string>{
                                         Entry(u"1.2.3.4", BanListKind::Discouraged, c.reason),
                                         Entry(u"5.6.7.8", BanListKind::Discouraged, c.reason)}));
    }
}

TEST(BanListReason, NonAsciiIsEncodedAsUtf8)
{
    // The loose pattern accepts non-ASCII characters between the numbers, so the address needs
    // encoding as well as the reason. The emoji takes two UTF-16 units but four bytes, and the
    // umlaut one unit but two bytes, so a size counted in units would be wrong.
    const auto document = core::BuildBanListDocument(u"1.2\u00E43.4\U0001F6005",
                                                     u"Grün \U0001F600 grü", BanListKind::Banned);
    const auto bytes = core::EncodeBanListDocument(document);

    EXPECT_EQ(document.EncodedSize(), bytes.size());
    // The literal is broken up because a hex escape takes in all hex digits that follow it:
    // written in one piece, \xA4 and the digit 3 would be read as a single escape.
    EXPECT_NE(bytes.find("ip=\"1.2\xC3\xA4"
                         "3.4\xF0\x9F\x98\x80"
                         "5\""),
              std::string::npos);

    EXPECT_NE(bytes.find("Gr\xC3\xBCn \xF0\x9F\x98\x80 gr\xC3\xBC]]></reason>"), std::string::npos);
    // The file must not start with, or contain, a UTF-8 byte order mark.
    EXPECT_EQ(bytes.find("\xEF\xBB\xBF"), std::string::npos);
}

// A reason cannot hold ]]> as it is, since that would end the section early. Each one is cut after
// its two brackets: the section is closed, a new one opened, and the > follows there, so 3
// characters become 15. A parser joins the pieces back into the original. The last two terminators
// stand side by side and must each be split.
TEST(BanListReason, CdataTerminatorSplitsTheSection)
{
    const auto document =
        core::BuildBanListDocument(u"1.2.3.4", u"a]]>b]]>]]>", BanListKind::Banned);

    EXPECT_EQ(Entries(document), std::vector<std::u16string>{
                                     Entry(u"1.2.3.4", BanListKind::Banned,
                                           u"a]]]]><![CDATA[>b]]]]><![CDATA[>]]]]><![CDATA[>")});
}

// --- Loose matches with characters that mean something in XML --------------

TEST(BanListEscaping, AddressCharactersBecomeReferences)
{
    // The ip attribute stands in double quotes, so a double quote has to be escaped and an
    // apostrophe does not. A tab is written as &#9; because a parser turns a literal tab in an
    // attribute into a blank.
    const struct {
        const char* name;
        std::u16string memo;
        std::u16string ip;
    } cases[] = {
        {"ampersand_less_greater", u"1&2<3>4", u"1&amp;2&lt;3&gt;4"},
        {"quote_and_tab", u"1\"2\t3.4", u"1&quot;2&#9;3.4"},
        {"apostrophe_slash_letter_kept", u"1'2/3x4", u"1'2/3x4"},
        {"references_are_not_reused", u"1&2.3.4", u"1&amp;2.3.4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Entries(core::BuildBanListDocument(c.memo, u"Spam", BanListKind::Banned)),
                  std::vector<std::u16string>{Entry(c.ip, BanListKind::Banned, u"Spam")});
    }
}

// Reads one value back through libxml2, which also rejects a document that is
// not well-formed.
std::string XmlValue(const std::filesystem::path& file, const std::string& xpath)
{
    // The first xmllint run only checks that the file is well-formed, and the second runs only if
    // it passes. Path and expression are put between single quotes for the shell, so neither may
    // contain one. Error output is merged in so that it appears in the failure message.
    const std::string command = "xmllint --noout '" + file.string() +
                                "' 2>&1 && xmllint --xpath '" + xpath + "' '" + file.string() +
                                "' 2>&1";
    std::string output;
    // If the pipe cannot be opened the result stays empty, and the caller's comparison then fails
    // because it expects a non-empty value.
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            output.append(buffer, n);
        }
        if (::pclose(pipe) != 0) {
            ADD_FAILURE() << "xmllint failed: " << output;
        }
    }
    // xmllint ends what it prints with a line feed of its own.
    if (output.ends_with('\n')) {
        // Takes off just one line feed, so that one belonging to the value itself would remain.
        output.pop_back();
    }
    return output;
}

TEST(BanListEscaping, XmlParserReadsBackTheVerySameValues)
{
    // Without the tool the test is skipped, not failed, so the suite still runs on machines that
    // lack it.
    if (std::system("xmllint --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "xmllint (libxml2-utils) is not installed";
    }
    // The ip column holds the raw address, not its escaped form, because the parser undoes the
    // escaping. An &amp; in a reason must come back as those five characters, since references are
    // not expanded in CDATA. No reason here has a CR: a parser turns CR LF and CR into LF, so such
    // a reason would not read back unchanged.
    const struct {
        const char* name;
        std::u16string memo;
        std::u16string reason;
        std::u16string ip;
    } cases[] = {
        {"markup_in_address", u"1<2&3\"4", u"Spam", u"1<2&3\"4"},
        {"tab_in_address", u"1\t2 3.4", u"Spam", u"1\t2 3.4"},
        {"terminator_in_reason", u"1.2.3.4", u"x]]>y<z>&amp;", u"1.2.3.4"},
        {"reason_ending_in_brackets", u"1.2.3.4", u"spam]]", u"1.2.3.4"},
        {"non_ascii_around", u"1\u00E42\u20AC3\U0001F6004", u"\u00FC\u20AC\U0001F600",
         u"1\u00E42\u20AC3\U0001F6004"},
        {"reason_with_tab_and_c1", u"1.2.3.4", u"a\tb\u0085c", u"1.2.3.4"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = dir / (std::string(c.name) + ".xml");
        // Only the banned kind is used, since the paths below name its root element and its loose
        // pattern lets markup characters into an address.
        const auto document = core::BuildBanListDocument(c.memo, c.reason, BanListKind::Banned);
        core::SaveBanListDocument(document, file);
        // The size the save announces, which an in-place save reserves.
        EXPECT_EQ(document.EncodedSize(), ReadBytes(file).size());
        EXPECT_EQ(XmlValue(file, "string(/banned_ips/entry[1]/@ip)"), core::ToUtf8(c.ip));
        EXPECT_EQ(XmlValue(file, "string(/banned_ips/entry[1]/reason)"), core::ToUtf8(c.reason));
        // A value that broke out of its attribute or section could add elements and still leave
        // the first entry readable; the count rules that out.
        EXPECT_EQ(XmlValue(file, "count(//entry)"), "1");
    }
}

// --- Characters XML cannot carry -------------------------------------------

TEST(BanListRefusal, CharacterXmlCannotCarryIsNamed)
{
    const std::string prefix = "The ban list cannot be written: ";
    const std::string suffix = ", which XML does not allow";
    const struct {
        const char* name;
        std::u16string memo;
        std::u16string reason;
        std::string message;
    } cases[] = {
        {"control_in_reason", u"1.2.3.4", u"Spam\u0001", "the reason holds the character U+0001"},
        {"escape_in_reason", u"1.2.3.4", u"\u001B[31mSpam",
         "the reason holds the character U+001B"},
        {"nul_in_reason", u"1.2.3.4", std::u16string(u"a\0b", 3),
         "the reason holds the character U+0000"},
        {"fffe_in_reason", u"1.2.3.4", u"\uFFFE", "the reason holds the character U+FFFE"},
        {"ffff_in_reason", u"1.2.3.4", u"x\uFFFF", "the reason holds the character U+FFFF"},
        {"lone_high_surrogate", u"1.2.3.4", std::u16string(1, char16_t(0xD800)) + u"x",
         "the reason holds the unpaired surrogate U+D800"},
        {"lone_low_surrogate", u"1.2.3.4", u"x" + std::u16string(1, char16_t(0xDFFF)),
         "the reason holds the unpaired surrogate U+DFFF"},
        {"swapped_pair", u"1.2.3.4", std::u16string{char16_t(0xDE00), char16_t(0xD83D)},
         "the reason holds the unpaired surrogate U+DE00"},
        {"nul_in_loose_match", std::u16string(u"1\0002.3.4", 7), u"Spam",
         "an address holds the character U+0000"},
        {"control_in_loose_match", u"1.2\u00073.4", u"Spam",
         "an address holds the character U+0007"},
        {"ffff_in_loose_match", u"1.2.3\uFFFF4", u"Spam", "an address holds the character U+FFFF"},
        {"bad_reason_without_any_address", u"no address", u"\u0002",
         "the reason holds the character U+0002"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            ErrorText([&] { core::BuildBanListDocument(c.memo, c.reason, BanListKind::Banned); }),
            prefix + c.message + suffix);
    }
}

// --- A loaded list's document from its keys ---------------------------------

// Byte for byte the document of the list's text, for both kinds, for reasons
// that need the CDATA split or are not ASCII, and for an empty list.
TEST(BanListFromKeys, IsTheDocumentOfTheListsText)
{
    // The address with leading zeros checks that a key gives back the original spelling and not
    // just the value.
    const std::vector<std::u16string> addresses = {u"1.2.3.4", u"001.002.003.004",
                                                   u"255.255.255.255", u"10.0.0.1"};
    std::vector<core::AddressKey> keys;
    for (const auto& address : addresses)
        keys.push_back(core::PackAddress(address));
    for (const BanListKind kind : {BanListKind::Discouraged, BanListKind::Banned}) {
        // The third reason needs the CDATA split and also contains something that looks like an
        // address, which must stay plain text on the key path. The fourth has characters of two
        // and four bytes, which puts the size calculation to the test.
        for (const std::u16string reason :
             {u"Spam", u"", u"a]]>b 0.0.0.0", u"Gr\u00FC\u00DFe \U0001F600"}) {
            // Covers the empty list, which leaves only header and closing item, a single key with
            // no neighbour, and the full list.
            for (const std::size_t count : {std::size_t{0}, std::size_t{1}, keys.size()}) {
                SCOPED_TRACE(testing::Message() << core::ToUtf8(reason) << ", " << count);
                const std::vector<core::AddressKey> list(keys.begin(), keys.begin() + count);
                const core::BanListDocument fromKeys =
                    core::BuildBanListDocument(list, reason, kind);
                // The expected side takes the longer way, turning the keys into list text and
                // scanning that text again, so the key path cannot drift away from what a user's
                // text would give.
                const std::string want = core::EncodeBanListDocument(
                    core::BuildBanListDocument(core::AddressListText(list), reason, kind));
                EXPECT_EQ(core::EncodeBanListDocument(fromKeys), want);
                EXPECT_EQ(fromKeys.EncodedSize(), want.size());
            }
        }
    }
}

// IPv6 keys are written in the form of RFC 5952, as the list's text gives
// them with IPv6 chosen.
TEST(BanListFromKeys, Ipv6KeysAreTheDocumentOfTheListsText)
{
    // IPv4 and IPv6 keys are mixed on purpose, because one list may hold both and each has to be
    // written in its own form.
    std::vector<core::AddressKey> keys = {core::PackAddress(u"001.002.003.004")};
    for (const char16_t* address :
         {u"2001:DB8:0:0:0:0:0:1", u"::ffff:1.2.3.4", u"1:2:3:4:5:6:7:8", u"fe80::"}) {
        keys.push_back(core::Ipv6Key(*core::ParseIpv6Address(address)));
    }
    for (const BanListKind kind : {BanListKind::Discouraged, BanListKind::Banned}) {
        const std::string fromKeys =
            core::EncodeBanListDocument(core::BuildBanListDocument(keys, u"Spam", kind));
        EXPECT_EQ(fromKeys,
                  core::EncodeBanListDocument(core::BuildBanListDocument(
                      core::AddressListText(keys), u"Spam", kind, AddressFamilies::Ipv6)));
        // These fixed strings guard against both paths being wrong in the same way, which the
        // comparison above would not notice.
        EXPECT_NE(fromKeys.find("ip=\"2001:db8::1\""), std::string::npos);
        EXPECT_NE(fromKeys.find("ip=\"::ffff:1.2.3.4\""), std::string::npos);
    }
}

TEST(BanListFromKeys, RefusesTheReasonAsFromText)
{
    // Compares the two messages with each other, so the wording is fixed only once, in
    // BanListRefusal.
    EXPECT_EQ(ErrorText([] {
                  core::BuildBanListDocument({core::PackAddress(u"1.2.3.4")}, u"Spam\u0001",
                                             BanListKind::Banned);
              }),
              ErrorText([] {
                  core::BuildBanListDocument(u"1.2.3.4\r\n", u"Spam\u0001", BanListKind::Banned);
              }));
}

// --- The export behind the buttons -----------------------------------------

TEST(ExportBanList, OffersTheKindsNameAndFilterThenPointsOpenDialogAtPathPlusXml)
{
    const struct {
        BanListKind kind;
        const char16_t* defaultName;
        const char16_t* filter;
    } cases[] = {
        {BanListKind::Discouraged, u"discouraged_ips.xml", u"discouraged_ips.xml|*.xml"},
        {BanListKind::Banned, u"banned_ips.xml", u"banned_ips.xml|*.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(core::ToUtf8(c.defaultName));
        TempDir dir;
        // Typed without extension: saved under exactly that name.
        const auto target = dir / "typed name";
        FakeWindow window;
        window.memo = u"1.2.3.4\r\n";
        // Name and filter left over from an earlier use must be replaced, so the dialog starts
        // with values that differ from those expected.
        window.saveDialog.SetFileName(u"/earlier/choice.xml");
        window.saveDialog.SetFilter(u"Earlier|*.*");
        window.saveDialog.ConfirmWith(target.u16string());
        std::u16string nameShown;
        std::u16string filterShown;
        std::u16string openNameWhileShown;
        // Records what the dialogs hold while the save dialog is open. Looking only afterwards
        // would not work, since by then the file name is the confirmed one and the open dialog has
        // been changed.
        window.saveDialog.OnExecute([&] {
            nameShown = window.saveDialog.FileName();
            filterShown = window.saveDialog.filter();
            openNameWhileShown = window.openDialog.FileName();
        });
        window.openDialog.SetFileName(u"before.txt");

        core::ExportBanList(window, c.kind);

        EXPECT_EQ(window.saveDialog.executions(), 1);
        EXPECT_EQ(nameShown, c.defaultName);
        EXPECT_EQ(filterShown, c.filter);
        // The open dialog may change only once the save dialog has been confirmed.
        EXPECT_EQ(openNameWhileShown, u"before.txt");
        // The folder holds the typed name and nothing else, so no extension was added on saving
        // and no temporary file was left behind.
        EXPECT_EQ(dir.Names(), std::set<std::string>{"typed name"});
        // Only the open dialog's name gets .xml added, so here it differs from the name of the
        // file that was written.
        EXPECT_EQ(window.openDialog.FileName(), target.u16string() + u".xml");
        EXPECT_EQ(window.memo, u"1.2.3.4\r\n");
        EXPECT_EQ(window.caption, u"Velmora ");
    }
}

TEST(ExportBanList, DocumentIsBuiltFromTheWindowBeforeTheDialogOpens)
{
    TempDir dir;
    const auto target = dir / "out.xml";
    FakeWindow window;
    window.memo = u"1.2.3.4\r\n5.6.7.8";
    window.reason = u"";
    window.saveDialog.ConfirmWith(target.u16string());
    window.saveDialog.OnExecute([&] {
        window.memo = u"9.9.9.9\r\n";
        window.reason = u"changed";
    });

    core::ExportBanList(window, BanListKind::Discouraged);

    EXPECT_EQ(ReadBytes(target), core::EncodeBanListDocument(core::BuildBanListDocument(
                                     u"1.2.3.4\r\n5.6.7.8", u"", BanListKind::Discouraged)));
    // An empty reason still gets its element with an empty CDATA section.
    EXPECT_NE(ReadBytes(target).find("<![CDATA[]]></reason>"), std::string::npos);
}

// The document holds the addresses of the families the window's user looks for.
TEST(ExportBanList, TakesTheWindowsFamilies)
{
    for (const AddressFamilies families :
         {AddressFamilies::Ipv4, AddressFamilies::Ipv6, AddressFamilies::Both}) {
        TempDir dir;
        const auto target = dir / "out.xml";
        FakeWindow window;
        window.memo = u"5.6.7.8\r\n::ffff:1.2.3.4\r\n2001:db8::1\r\n";
        window.families = families;
        window.saveDialog.ConfirmWith(target.u16string());

        core::ExportBanList(window, BanListKind::Banned);

        EXPECT_EQ(ReadBytes(target), core::EncodeBanListDocument(core::BuildBanListDocument(
                                         window.memo, u"Spam", BanListKind::Banned, families)));
    }
}

TEST(ExportBanList, CancelWritesNothingAndChangesNothing)
{
    TempDir dir;
    FakeWindow window;
    window.memo = u"1.2.3.4\r\n";
    window.openDialog.SetFileName(u"before.txt");
    window.saveDialog.Cancel();

    core::ExportBanList(window, BanListKind::Banned);

    // Shows that the dialog really was opened, so the unchanged state below comes from the
    // cancellation and not from an export that stopped earlier.
    EXPECT_EQ(window.saveDialog.executions(), 1);
    EXPECT_EQ(window.openDialog.FileName(), u"before.txt");
    EXPECT_TRUE(dir.Names().empty());
}

TEST(ExportBanList, RefusedCharacterFailsBeforeTheDialog)
{
    FakeWindow window;
    window.memo = u"1.2.3.4\r\n";
    window.reason = u"Spam\u0008";
    window.openDialog.SetFileName(u"before.txt");

    EXPECT_THROW(core::ExportBanList(window, BanListKind::Discouraged), core::Error);
    // The document is built, and the reason checked, before the dialog appears, so the user is not
    // asked for a file name that could not be used.
    EXPECT_EQ(window.saveDialog.executions(), 0);
    EXPECT_EQ(window.openDialog.FileName(), u"before.txt");
}

TEST(ExportBanList, SaveFailurePassesOnAndKeepsOpenDialogName)
{
    TempDir dir;
    // The parent folder does not exist, which makes creating the file fail after the dialog has
    // been confirmed.
    const auto target = dir / "missing folder" / "discouraged_ips.xml";
    FakeWindow window;
    window.memo = u"1.2.3.4\r\n";
    window.openDialog.SetFileName(u"before.txt");
    window.saveDialog.ConfirmWith(target.u16string());

    // The error must reach the caller with its full text, made up of the path in double quotes and
    // the system's reason in German.
    EXPECT_EQ(ErrorText([&] { core::ExportBanList(window, BanListKind::Discouraged); }),
              "Datei \"" + target.string() +
                  "\" kann nicht erstellt werden. Datei oder Verzeichnis nicht gefunden");
    // The open dialog is pointed at the new file only after the save has succeeded, so on failure
    // it must not name a file that does not exist.
    EXPECT_EQ(window.openDialog.FileName(), u"before.txt");
    // The export must not create the missing folder or leave a partial file.
    EXPECT_TRUE(dir.Names().empty());
}

} // namespace
