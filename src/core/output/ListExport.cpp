#include "core/output/ListExport.h"

#include "core/documents/BanList.h"
#include "core/files/AtomicFile.h"
#include "core/output/OutputFormat.h"
#include "core/rules/AddressRanges.h"
#include "core/scan/Ipv6Keys.h"
#include "core/text/TextLines.h"
#include "core/text/Utf.h"

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace core {

namespace {

constexpr std::array kFormats = {
    ExportFormat::List, ExportFormat::Discouraged, ExportFormat::Banned, ExportFormat::Counts,
    ExportFormat::Csv,  ExportFormat::Json,        ExportFormat::Nft,    ExportFormat::Ipset,
};

// The plain addresses among the lines, as the loader keys them: a dotted
// address as it stands; with IPv6 among the families, a line that is an IPv6
// address in any of its forms by its value, and with Both an IPv4-mapped one
// as its IPv4 address (`::` alone is nobody's address, as for a log).
std::vector<AddressKey> AddressesOf(const std::vector<std::u16string>& lines,
                                    AddressFamilies families)
{
    std::vector<AddressKey> keys;
    for (const std::u16string& line : lines) {
        if (ParseDottedAddress(line)) {
            keys.push_back(PackAddress(line));
        } else if (ScansIpv6(families) && line != u"::") {
            if (const std::optional<Ipv6Address> address = ParseIpv6Address(line)) {
                keys.push_back(KeyOfFoundIpv6(*address, families));
            }
        }
    }
    return keys;
}

} // namespace

std::u16string_view ExportFilter()
{
    return u"Address list (*.txt)|*.txt|"
           u"Discouraged document (*.xml)|*.xml|"
           u"Banned document (*.xml)|*.xml|"
           u"Counts, address and count a line (*.counts)|*.counts;*.tsv|"
           u"CSV (*.csv)|*.csv|"
           u"JSON (*.json)|*.json|"
           u"nft script (*.nft)|*.nft|"
           u"ipset restore lines (*.ipset)|*.ipset";
}

ExportFormat ExportFormatAt(std::size_t filterIndex)
{
    return filterIndex < kFormats.size() ? kFormats[filterIndex] : ExportFormat::List;
}

void ExportList(AddressListWindow& window, const CountOf& countOf)
{
    const std::u16string text = window.MemoText();
    FileDialog& saveDialog = window.SaveDialog();
    saveDialog.SetFileName(u"velmora_banned.txt");
    saveDialog.SetFilter(ExportFilter());
    if (!saveDialog.Execute()) {
        return;
    }
    const ExportFormat format = ExportFormatAt(saveDialog.FilterIndex());
    const std::vector<std::u16string> lines = SplitLines(text);
    const std::vector<AddressKey> keys = AddressesOf(lines, window.Families());
    std::vector<std::uint64_t> each;
    each.reserve(keys.size());
    for (const AddressKey key : keys) {
        const std::uint64_t count = countOf ? countOf(key) : 0;
        each.push_back(count == 0 ? 1 : count);
    }
    const KeptCounts counts = KeptCounts::Each(std::move(each));

    std::unique_ptr<OutputFormat> output;
    switch (format) {
    case ExportFormat::List:
        output = std::make_unique<LineListFormat>(lines);
        break;
    case ExportFormat::Discouraged:
    case ExportFormat::Banned:
        output = std::make_unique<BanListDocumentFormat>(
            format == ExportFormat::Discouraged ? BanListKind::Discouraged : BanListKind::Banned,
            window.ReasonText(), text, window.Families());
        break;
    case ExportFormat::Counts:
        output = std::make_unique<CountsFormat>(keys, counts);
        break;
    case ExportFormat::Csv:
        output = std::make_unique<CsvFormat>(keys, counts);
        break;
    case ExportFormat::Json:
        output = std::make_unique<JsonFormat>(keys, counts);
        break;
    case ExportFormat::Nft:
        output = std::make_unique<NftFormat>(keys, counts, NftSet{});
        break;
    case ExportFormat::Ipset:
        output = std::make_unique<IpsetFormat>(keys, counts, "velmora_banned");
        break;
    }
    const std::string warning =
        WriteFileReplacing(PathFromUtf16(saveDialog.FileName()), output->Size(),
                           [&output](ByteSink& sink) { output->Write(sink); });
    if (!warning.empty()) {
        window.ShowWarning(FromUtf8(warning));
    }
}

} // namespace core
