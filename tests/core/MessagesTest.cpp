#include "core/Messages.h"

#include "core/files/SystemText.h"
#include "core/text/Catalogue.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace std::string_literals;

// The variables gettext reads, set for one test and given back afterwards;
// nullptr unsets one.
class LocaleVariables {
public:
    static constexpr std::array<const char*, 4> kNames = {"LC_ALL", "LC_MESSAGES", "LANG",
                                                          "LANGUAGE"};

    LocaleVariables(const char* lcAll, const char* lcMessages, const char* lang,
                    const char* language)
    {
        const std::array<const char*, 4> values = {lcAll, lcMessages, lang, language};
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            if (const char* old = std::getenv(kNames[i])) {
                m_saved[i] = old;
            }
            Set(kNames[i], values[i]);
        }
    }
    LocaleVariables(const LocaleVariables&) = delete;
    LocaleVariables& operator=(const LocaleVariables&) = delete;
    ~LocaleVariables()
    {
        for (std::size_t i = 0; i < kNames.size(); ++i) {
            Set(kNames[i], m_saved[i] ? m_saved[i]->c_str() : nullptr);
        }
    }

private:
    static void Set(const char* name, const char* value)
    {
        if (value) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }

    std::array<std::optional<std::string>, 4> m_saved;
};

TEST(MessageLanguage, FollowsTheVariablesAsGettextReadsThem)
{
    // No German locale is installed where the tests run: only the variables count.
    const struct {
        const char* name;
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* language;
        const char* want;
    } cases[] = {
        {"lang", nullptr, nullptr, "de_DE.UTF-8", nullptr, "de"},
        {"territory_without_catalogue", nullptr, nullptr, "de_AT", nullptr, "de"},
        {"modifier", nullptr, nullptr, "de_DE@euro", nullptr, "de"},
        {"language_alone", nullptr, nullptr, "de", nullptr, "de"},
        {"nothing_set", nullptr, nullptr, nullptr, nullptr, ""},
        {"c", nullptr, nullptr, "C", nullptr, ""},
        {"posix", nullptr, nullptr, "POSIX", nullptr, ""},
        {"c_utf8", nullptr, nullptr, "C.UTF-8", nullptr, ""},
        {"other_language", nullptr, nullptr, "fr_FR.UTF-8", nullptr, ""},
        {"english", nullptr, nullptr, "en_US.UTF-8", nullptr, ""},
        {"lc_all_over_lang", "C", nullptr, "de_DE.UTF-8", nullptr, ""},
        {"lc_all_over_lc_messages", "en_GB.UTF-8", "de_DE.UTF-8", nullptr, nullptr, ""},
        {"lc_messages_over_lang", nullptr, "de_DE.UTF-8", "en_US.UTF-8", nullptr, "de"},
        {"empty_counts_as_unset", "", "", "de_DE.UTF-8", "", "de"},
        {"language_list", nullptr, nullptr, "fr_FR.UTF-8", "fr:de_CH:en", "de"},
        {"language_over_locale", nullptr, nullptr, "de_DE.UTF-8", "en_US:de", ""},
        {"language_under_c_utf8", "C.UTF-8", nullptr, nullptr, "de", "de"},
        {"language_ignored_under_c", nullptr, nullptr, "C", "de", ""},
        {"language_ignored_without_locale", nullptr, nullptr, nullptr, "de", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const LocaleVariables locale(c.lcAll, c.lcMessages, c.lang, c.language);
        EXPECT_EQ(core::MessageLanguage(), c.want);
    }
}

TEST(Messages, EveryMessageInBothLanguages)
{
    // German: the platform's texts exactly, with glibc's German reasons; English for
    // every other language.
    const struct {
        const char* name;
        std::function<std::string()> make;
        std::string german;
        std::string english;
    } cases[] = {
        {"cannot_open",
         [] {
             return core::MessageText(core::kCannotOpenMessage, u"/a/b.log",
                                      core::SystemErrorText(ENOENT));
         },
         "Datei /a/b.log kann nicht geöffnet werden. Datei oder Verzeichnis nicht gefunden",
         "Cannot open file \"/a/b.log\". No such file or directory"},
        {"not_regular",
         [] {
             return core::MessageText(core::kCannotOpenMessage, u"/dev/zero",
                                      core::kNotRegularFileReason);
         },
         "Datei /dev/zero kann nicht geöffnet werden. Keine reguläre Datei",
         "Cannot open file \"/dev/zero\". Not a regular file"},
        {"cannot_create",
         [] {
             return core::MessageText(core::kCannotCreateMessage, u"/x/list.xml",
                                      core::SystemErrorText(EACCES));
         },
         "Datei \"/x/list.xml\" kann nicht erstellt werden. Keine Berechtigung",
         "Cannot create file \"/x/list.xml\". Permission denied"},
        {"shared_folder_link",
         [] {
             return core::MessageText(core::kCannotCreateMessage, u"/tmp/l.xml",
                                      core::kSharedFolderLinkReason);
         },
         "Datei \"/tmp/l.xml\" kann nicht erstellt werden. Symbolischer Link in einem gemeinsam "
         "genutzten Ordner wird nicht verfolgt",
         "Cannot create file \"/tmp/l.xml\". Symbolic link in a shared folder not followed"},
        {"locked",
         [] {
             return core::MessageText(core::kCannotCreateMessage, u"/x/l.xml",
                                      core::FormatMessage(core::kFileLockedReason, {"5"}));
         },
         "Datei \"/x/l.xml\" kann nicht erstellt werden. Die Datei ist seit mehr als 5 Sekunden "
         "von einer anderen Speicherung gesperrt",
         "Cannot create file \"/x/l.xml\". File locked by another save for more than 5 seconds"},
        {"attributes_and_bits",
         [] {
             return core::MessageText(core::kCannotCreateMessage, u"/x/l.xml",
                                      core::kAttributesNotKeptReason);
         },
         "Datei \"/x/l.xml\" kann nicht erstellt werden. Weder die erweiterten Attribute noch die "
         "Zugriffsrechte können übernommen werden",
         "Cannot create file \"/x/l.xml\". Neither the extended attributes nor the permission "
         "bits can be kept"},
        {"attributes_not_kept",
         [] {
             return core::MessageText(core::kAttributesNotKeptMessage, u"/x/l.xml",
                                      "security.capability: " + core::SystemErrorText(EPERM));
         },
         "Erweiterte Attribute von \"/x/l.xml\" nicht übernommen: security.capability: Die "
         "Operation ist nicht erlaubt",
         "Extended attributes of \"/x/l.xml\" not kept: security.capability: Operation not "
         "permitted"},
        {"no_mapping", [] { return std::string(core::Translated(core::kNoMappingMessage)); },
         "Keine Zuordnung für Unicode-Zeichen in der Multibyte-Zielcodeseite vorhanden",
         "No mapping for the Unicode character exists in the target multi-byte code page"},
        {"no_mapping_in_file",
         [] {
             return core::MessageText(core::kFaultInFileMessage, u"/a.log",
                                      core::kNoMappingMessage);
         },
         "Datei \"/a.log\": Keine Zuordnung für Unicode-Zeichen in der Multibyte-Zielcodeseite "
         "vorhanden",
         "File \"/a.log\": No mapping for the Unicode character exists in the target multi-byte "
         "code page"},
        {"write_error_with_reason",
         [] {
             return std::string(core::Translated(core::kStreamWriteError)) + ". " +
                    core::SystemErrorText(ENOSPC);
         },
         "Stream-Schreibfehler. Auf dem Gerät ist kein Speicherplatz mehr verfügbar",
         "Stream write error. No space left on device"},
        {"out_of_memory", [] { return std::string(core::Translated(core::kOutOfMemoryMessage)); },
         "Zu wenig Arbeitsspeicher", "Out of memory"},
        {"damaged", [] { return core::DamagedText(u"/a.gz", "gzip", "incorrect data check"); },
         "Datei \"/a.gz\" ist beschädigt oder unvollständig (gzip): incorrect data check",
         "File \"/a.gz\" is damaged or incomplete (gzip): incorrect data check"},
        {"exclusion_line",
         [] {
             return core::FormatMessage(core::kExclusionLineMessage, {"/o.txt", "3", "x"});
         },
         "Datei \"/o.txt\", Zeile 3: \"x\" ist weder eine IPv4-Adresse noch ein CIDR-Bereich",
         "File \"/o.txt\", line 3: \"x\" is neither an IPv4 address nor a CIDR range"},
        {"host_bits",
         [] {
             return core::FormatMessage(core::kExclusionHostBitsMessage,
                                        {"/o.txt", "2", "10.0.0.5/8", "10.0.0.0/8"});
         },
         "Datei \"/o.txt\", Zeile 2: im Bereich \"10.0.0.5/8\" sind Bits hinter dem Präfix "
         "gesetzt (gemeint ist wohl \"10.0.0.0/8\")",
         "File \"/o.txt\", line 2: the range \"10.0.0.5/8\" has bits set after the prefix "
         "(\"10.0.0.0/8\" was probably meant)"},
        {"line_too_long",
         [] {
             return core::FormatMessage(core::kRuleLineTooLongMessage,
                                        {"/o.txt", "1", "65536", "1111"});
         },
         "Datei \"/o.txt\", Zeile 1: die Zeile ist länger als 65536 Bytes (\"1111\")",
         "File \"/o.txt\", line 1: the line is longer than 65536 bytes (\"1111\")"},
        {"summary_line",
         [] {
             return core::FormatMessage(core::kSummaryLineMessage, {"/s.tsv", "4", "x"});
         },
         "Datei \"/s.tsv\", Zeile 4: \"x\" ist keine Zeile einer Zusammenfassung (Adresse, "
         "Tabulator, Anzahl)",
         "File \"/s.tsv\", line 4: \"x\" is not a line of a summary (address, tab, count)"},
        {"export_not_xml",
         [] {
             return core::FormatMessage(core::kExportNotXmlMessage,
                                        {"/e.xml", "1", "syntax error"});
         },
         "Datei \"/e.xml\", Zeile 1: kein gültiges XML: syntax error",
         "File \"/e.xml\", line 1: not valid XML: syntax error"},
        {"export_wrong_root",
         [] {
             return core::FormatMessage(core::kExportWrongRootMessage, {"/e.xml", "2", "html"});
         },
         "Datei \"/e.xml\", Zeile 2: kein Export gesperrter Adressen, das Wurzelelement ist "
         "<html> statt <discouraged_ips> oder <banned_ips>",
         "File \"/e.xml\", line 2: not an export of banned addresses, the root element is <html> "
         "instead of <discouraged_ips> or <banned_ips>"},
        {"export_doctype",
         [] {
             return core::FormatMessage(core::kExportDoctypeMessage, {"/e.xml", "1"});
         },
         "Datei \"/e.xml\", Zeile 1: eine Dokumenttyp-Deklaration (<!DOCTYPE>) wird nicht "
         "gelesen, ein Export enthält keine",
         "File \"/e.xml\", line 1: a document type declaration (<!DOCTYPE>) is not read, an "
         "export holds none"},
        // Reasons the catalogue leaves out stay glibc's English under German.
        {"reason_without_german", [] { return core::SystemErrorText(ENOTSOCK); },
         "Socket operation on non-socket", "Socket operation on non-socket"},
    };
    for (const bool german : {true, false}) {
        SCOPED_TRACE(german ? "LANG=de_DE.UTF-8" : "LANG=C");
        const LocaleVariables locale(nullptr, nullptr, german ? "de_DE.UTF-8" : "C", nullptr);
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            EXPECT_EQ(c.make(), german ? c.german : c.english);
        }
    }
}

// A catalogue as msgfmt writes one: header, the two tables, the strings.
std::string MoFile(std::vector<std::pair<std::string, std::string>> entries, bool bigEndian)
{
    std::string tables, strings;
    const std::uint32_t count = static_cast<std::uint32_t>(entries.size());
    const std::uint32_t stringsAt = 28 + 16 * count;
    const auto word = [&](std::string& out, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            const int shift = bigEndian ? 24 - 8 * i : 8 * i;
            out += static_cast<char>((value >> shift) & 0xFF);
        }
    };
    std::string ids, translations;
    const auto add = [&](std::string& table, const std::string& text) {
        word(table, static_cast<std::uint32_t>(text.size()));
        word(table, stringsAt + static_cast<std::uint32_t>(strings.size()));
        strings += text;
        strings += '\0';
    };
    for (const auto& [id, translation] : entries) {
        add(ids, id);
    }
    for (const auto& [id, translation] : entries) {
        add(translations, translation);
    }
    std::string file;
    word(file, 0x950412DE);
    word(file, 0);
    word(file, count);
    word(file, 28);
    word(file, 28 + 8 * count);
    word(file, 0);
    word(file, 0);
    return file + ids + translations + strings;
}

TEST(Catalogue, ReadsBothByteOrdersAndLeavesOutWhatWouldSpoilAMessage)
{
    for (const bool bigEndian : {false, true}) {
        SCOPED_TRACE(bigEndian ? "big-endian" : "little-endian");
        const auto catalogue = core::Catalogue::Parse(MoFile(
            {
                {"", "Content-Type: text/plain; charset=UTF-8\n"},
                {"Out of memory", "Zu wenig Arbeitsspeicher"},
                {"File \"%s\": %s", "Datei \"%s\": %s"},
                {"Lost %s", "Verloren"},           // a value would be lost
                {"Empty", ""},                     // untranslated
                {"ctx\x04Out of memory", "other"}, // a context
                {"one\0many"s, "eins\0viele"s},    // a plural
            },
            bigEndian));
        ASSERT_TRUE(catalogue);
        EXPECT_STREQ(catalogue->Find("Out of memory"), "Zu wenig Arbeitsspeicher");
        EXPECT_STREQ(catalogue->Find("File \"%s\": %s"), "Datei \"%s\": %s");
        for (const char* left :
             {"", "Lost %s", "Empty", "one", "Out of", "Zu wenig Arbeitsspeicher"}) {
            EXPECT_EQ(catalogue->Find(left), nullptr) << left;
        }
        EXPECT_EQ(catalogue->Size(), 2u);
    }

    const std::string good = MoFile({{"a", "b"}}, false);
    const struct {
        const char* name;
        std::string bytes;
    } broken[] = {
        {"empty", ""},
        {"not_a_catalogue", "msgid \"a\"\nmsgstr \"b\"\n" + std::string(20, ' ')},
        {"cut_short", good.substr(0, good.size() - 1)},
        {"table_past_the_end", good.substr(0, 30)},
        {"newer_major_revision", good.substr(0, 4) + "\0\0\2\0"s + good.substr(8)},
    };
    for (const auto& c : broken) {
        EXPECT_FALSE(core::Catalogue::Parse(c.bytes)) << c.name;
    }
}

TEST(Catalogue, AnInstalledFileAddsALanguage)
{
    // A translator's catalogue of a language the program does not carry, where the
    // program looks beside itself (../share/locale): its texts are used, and what it
    // leaves out stays English.
    namespace fs = std::filesystem;
    const fs::path folder =
        fs::read_symlink("/proc/self/exe").parent_path().parent_path() / "share" / "locale";
    const fs::path file = folder / "xx" / "LC_MESSAGES" / "velmora-banned-ip-list.mo";
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary)
        << MoFile({{core::kOutOfMemoryMessage, "Memoria insufficiente"}}, false);
    const LocaleVariables locale(nullptr, nullptr, "xx_YY.UTF-8", nullptr);
    EXPECT_EQ(core::MessageLanguage(), "xx");
    EXPECT_STREQ(core::Translated(core::kOutOfMemoryMessage), "Memoria insufficiente");
    EXPECT_STREQ(core::Translated(core::kStreamWriteError), core::kStreamWriteError);
    std::error_code ignored;
    fs::remove_all(folder / "xx", ignored);
    // Only folders this test made, which stay only when empty.
    fs::remove(folder, ignored);
    fs::remove(folder.parent_path(), ignored);
}

TEST(QuotedText, ControlCharactersAreShownAsTheirBytes)
{
    // Escape sequences from a rule file must not reach a terminal (issue 24);
    // bytes are written as file names write them (\xE9).
    const struct {
        const char* name;
        std::string bytes;
        std::string want;
    } cases[] = {
        {"plain", "10.0.0.0/8 # Büro", "10.0.0.0/8 # Büro"},
        {"title_then_clear", "\x1B]0;owned\x07\x1B[2J", "\\x1B]0;owned\\x07\\x1B[2J"},
        {"nul", "a\0b"s, "a\\x00b"},
        {"tab_cr_lf", "a\tb\rc\nd", "a\\x09b\\x0Dc\\x0Ad"},
        {"unit_separator_and_del", "\x1F\x7F", "\\x1F\\x7F"},
        {"c1_csi_and_nel",
         "\xC2\x9B"
         "31m\xC2\x85",
         "\\xC2\\x9B"
         "31m\\xC2\\x85"},
        {"c1_edges", "\xC2\x80\xC2\x9F\xC2\xA0", "\\xC2\\x80\\xC2\\x9F\xC2\xA0"},
        {"lone_c1_byte_is_no_character", "\x9B[2J", "\xEF\xBF\xBD[2J"},
        {"space_and_tilde_stay", " ~", " ~"},
        // The cut counts characters as they are in the file, and never
        // splits an escape.
        {"cut_after_a_control", std::string(59, '7') + "\x1B[2J",
         std::string(59, '7') + "\\x1B\xE2\x80\xA6"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(core::QuotedText(c.bytes), c.want);
    }
}

TEST(QuotedText, AHugeTextIsCutWithoutBeingDecodedWhole)
{
    // Four bytes a character at most: what is decoded still tells that the
    // text is longer than the limit, whatever its characters.
    for (const auto& unit : {"7"s, "\xC3\xBC"s, "\xF0\x9F\x98\x80"s, "\xFF"s}) {
        std::string text;
        for (int i = 0; i < 100; ++i) {
            text += unit;
        }
        const std::string quoted = core::QuotedText(text, 10);
        EXPECT_TRUE(quoted.ends_with("\xE2\x80\xA6")) << quoted;
    }
    EXPECT_EQ(core::QuotedText("1234567890", 10), "1234567890");
    EXPECT_EQ(core::QuotedText("12345678901", 10), "1234567890\xE2\x80\xA6");
}

} // namespace
