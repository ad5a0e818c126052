#include "core/text/Catalogue.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

namespace core {

namespace detail {

// Generated at build time from po/*.po (po/CMakeLists.txt).
struct BuiltInCatalogue {
    const char* language;
    const unsigned char* bytes;
    std::size_t size;
};
extern const BuiltInCatalogue kBuiltInCatalogues[];
extern const std::size_t kBuiltInCatalogueCount;

} // namespace detail

namespace {

constexpr std::uint32_t kMoMagic = 0x950412DE;
constexpr std::uint32_t kMoMagicSwapped = 0xDE120495;
// A catalogue of this program's few messages is a few KiB; a larger file is no
// catalogue of ours.
constexpr std::uintmax_t kLargestCatalogueFile = 4u << 20;

std::uint32_t Swapped(std::uint32_t value)
{
    return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

std::size_t PlaceholderCount(std::string_view text)
{
    std::size_t count = 0;
    for (std::size_t at = text.find("%s"); at != text.npos; at = text.find("%s", at + 2)) {
        ++count;
    }
    return count;
}

bool IsEnglish(std::string_view language)
{
    return language == "en" || language.starts_with("en_");
}

// As glibc's gettext has it: LANGUAGE counts under any locale but these two
// (so under C.UTF-8 too), and these two alone give English whatever it says.
bool IsPortableLocale(std::string_view locale)
{
    return locale == "C" || locale == "POSIX";
}

const char* Variable(const char* name)
{
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

// "de_DE.UTF-8@euro" gives "de_DE", then "de".
void AddLanguage(std::string_view entry, std::vector<std::string>& languages)
{
    entry = entry.substr(0, entry.find_first_of(".@"));
    if (entry.empty()) {
        return;
    }
    const auto add = [&](std::string_view name) {
        if (std::find(languages.begin(), languages.end(), name) == languages.end()) {
            languages.emplace_back(name);
        }
    };
    add(entry);
    if (const std::size_t territory = entry.find('_'); territory != entry.npos && territory > 0) {
        add(entry.substr(0, territory));
    }
}

std::optional<std::string> ReadFile(const std::filesystem::path& path)
{
    std::error_code failed;
    const std::uintmax_t size = std::filesystem::file_size(path, failed);
    if (failed || size > kLargestCatalogueFile) {
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) {
        return std::nullopt;
    }
    return bytes;
}

std::vector<std::filesystem::path> LocaleFolders()
{
    namespace fs = std::filesystem;
    std::vector<fs::path> folders;
    std::error_code failed;
    const fs::path program = fs::read_symlink("/proc/self/exe", failed);
    if (!failed && program.has_parent_path()) {
        folders.push_back(program.parent_path().parent_path() / "share" / "locale");
    }
    folders.emplace_back("/usr/share/locale");
    return folders;
}

std::unique_ptr<Catalogue> LoadCatalogue(const std::string& language)
{
    for (std::size_t i = 0; i < detail::kBuiltInCatalogueCount; ++i) {
        const detail::BuiltInCatalogue& built = detail::kBuiltInCatalogues[i];
        if (language == built.language) {
            std::optional<Catalogue> parsed = Catalogue::Parse(
                std::string(reinterpret_cast<const char*>(built.bytes), built.size));
            return parsed ? std::make_unique<Catalogue>(std::move(*parsed)) : nullptr;
        }
    }
    for (const auto& folder : LocaleFolders()) {
        const auto path =
            folder / language / "LC_MESSAGES" / (std::string(kCatalogueDomain) + ".mo");
        if (std::optional<std::string> bytes = ReadFile(path)) {
            if (std::optional<Catalogue> parsed = Catalogue::Parse(std::move(*bytes))) {
                return std::make_unique<Catalogue>(std::move(*parsed));
            }
        }
    }
    return nullptr;
}

// Every language asked for once, with its catalogue or none. Entries are never
// removed, so a text handed out stays valid to the end of the program.
struct LoadedCatalogues {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<Catalogue>, std::less<>> byLanguage;
};

LoadedCatalogues& Loaded()
{
    // Never destroyed: a message made while the program ends still finds it.
    static auto* const loaded = new LoadedCatalogues;
    return *loaded;
}

} // namespace

std::optional<Catalogue> Catalogue::Parse(std::string bytes)
{
    if (bytes.size() < 28) {
        return std::nullopt;
    }
    std::uint32_t magic = 0;
    std::memcpy(&magic, bytes.data(), 4);
    if (magic != kMoMagic && magic != kMoMagicSwapped) {
        return std::nullopt;
    }
    const bool swap = magic == kMoMagicSwapped;
    const auto word = [&](std::size_t at) {
        std::uint32_t value = 0;
        std::memcpy(&value, bytes.data() + at, 4);
        return swap ? Swapped(value) : value;
    };
    // Major revisions 0 and 1 share the tables read here.
    if ((word(4) >> 16) > 1) {
        return std::nullopt;
    }
    const std::uint64_t count = word(8);
    const std::uint64_t ids = word(12);
    const std::uint64_t translations = word(16);
    if (ids + count * 8 > bytes.size() || translations + count * 8 > bytes.size()) {
        return std::nullopt;
    }
    // A string of the tables as (offset, length), NUL-terminated in the file.
    const auto text = [&](std::uint64_t table,
                          std::uint64_t index) -> std::optional<std::string_view> {
        const std::uint64_t length = word(table + index * 8);
        const std::uint64_t offset = word(table + index * 8 + 4);
        if (offset + length >= bytes.size() || bytes[offset + length] != '\0') {
            return std::nullopt;
        }
        return std::string_view(bytes.data() + offset, length);
    };
    Catalogue catalogue;
    std::vector<std::pair<std::size_t, std::size_t>> kept; // offsets of id and translation
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::optional<std::string_view> id = text(ids, i);
        const std::optional<std::string_view> translation = text(translations, i);
        if (!id || !translation) {
            return std::nullopt;
        }
        // The header (empty id), entries with a context (\x04) or a plural
        // (a NUL inside), and anything that would lose or invent a value.
        if (id->empty() || translation->empty() || id->find('\x04') != id->npos ||
            id->find('\0') != id->npos || translation->find('\0') != translation->npos ||
            PlaceholderCount(*id) != PlaceholderCount(*translation)) {
            continue;
        }
        kept.emplace_back(static_cast<std::size_t>(id->data() - bytes.data()),
                          static_cast<std::size_t>(translation->data() - bytes.data()));
    }
    catalogue.m_bytes = std::move(bytes);
    const char* base = catalogue.m_bytes.data();
    catalogue.m_entries.reserve(kept.size());
    for (const auto& [id, translation] : kept) {
        catalogue.m_entries.emplace_back(std::string_view(base + id), base + translation);
    }
    std::sort(catalogue.m_entries.begin(), catalogue.m_entries.end());
    return catalogue;
}

const char* Catalogue::Find(std::string_view id) const noexcept
{
    const auto found =
        std::lower_bound(m_entries.begin(), m_entries.end(), id,
                         [](const auto& entry, std::string_view key) { return entry.first < key; });
    return found != m_entries.end() && found->first == id ? found->second : nullptr;
}

std::vector<std::string> RequestedLanguages()
{
    const char* locale = Variable("LC_ALL");
    if (!locale) {
        locale = Variable("LC_MESSAGES");
    }
    if (!locale) {
        locale = Variable("LANG");
    }
    std::vector<std::string> languages;
    if (!locale || IsPortableLocale(locale)) {
        return languages;
    }
    if (const char* list = Variable("LANGUAGE")) {
        std::string_view rest = list;
        while (!rest.empty()) {
            const std::size_t colon = rest.find(':');
            AddLanguage(rest.substr(0, colon), languages);
            rest = colon == rest.npos ? std::string_view() : rest.substr(colon + 1);
        }
    } else {
        AddLanguage(locale, languages);
    }
    return languages;
}

const Catalogue* MessageCatalogue(std::string* language) noexcept
{
    try {
        if (language) {
            language->clear();
        }
        LoadedCatalogues& loaded = Loaded();
        for (const std::string& name : RequestedLanguages()) {
            if (IsEnglish(name) || IsPortableLocale(name)) {
                return nullptr;
            }
            const std::lock_guard lock(loaded.mutex);
            auto found = loaded.byLanguage.find(name);
            if (found == loaded.byLanguage.end()) {
                found = loaded.byLanguage.emplace(name, LoadCatalogue(name)).first;
            }
            if (found->second) {
                if (language) {
                    *language = name;
                }
                return found->second.get();
            }
        }
    } catch (...) {
        // Memory exhausted: English, which needs none.
    }
    return nullptr;
}

std::string MessageLanguage()
{
    std::string language;
    MessageCatalogue(&language);
    return language;
}

} // namespace core
