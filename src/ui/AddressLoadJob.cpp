#include "ui/AddressLoadJob.h"

#include "core/pipeline/LoadList.h"
#include "core/text/TextLines.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace ui {

namespace {

std::vector<core::LoadSource> FileSources(const std::vector<std::filesystem::path>& paths)
{
    std::vector<core::LoadSource> sources;
    for (const auto& path : paths) {
        sources.push_back(core::LoadSource::File(path));
    }
    return sources;
}

// A stand-in's text without the addresses the rules cover; how many went.
std::size_t ApplyRulesToText(const core::LoadedListRules& rules, std::u16string& text)
{
    std::vector<std::u16string> lines = core::SplitLines(text);
    std::size_t leftOut = 0;
    for (const std::size_t count : core::ApplyListRules(rules, lines)) {
        leftOut += count;
    }
    text = core::JoinLines(lines);
    return leftOut;
}

} // namespace

AddressLoadResult AddressLoader::operator()(const std::vector<std::filesystem::path>& paths,
                                            const core::ListRules& rules,
                                            core::LoadControl& control) const
{
    return (*this)(paths, rules, core::KeepRule::ExactlyOnce(), control);
}

AddressLoadResult AddressLoader::operator()(const std::vector<std::filesystem::path>& paths,
                                            const core::ListRules& rules, core::KeepRule keep,
                                            core::LoadControl& control) const
{
    return (*this)(paths, rules, keep, m_settings.families, control);
}

AddressLoadResult AddressLoader::operator()(const std::vector<std::filesystem::path>& paths,
                                            const core::ListRules& rules, core::KeepRule keep,
                                            core::AddressFamilies families,
                                            core::LoadControl& control) const
{
    AddressLoadResult result;
    result.keep = keep;
    result.families = families;
    if (m_standIn) {
        try {
            const core::LoadedListRules loaded = core::LoadListRules(rules);
            result.text = m_standIn(paths, control);
            if (!loaded.empty()) {
                result.leftOut = ApplyRulesToText(loaded, result.text);
            }
        } catch (const core::LoadCancelled&) {
            result = AddressLoadResult{};
            result.cancelled = true;
        }
        return result;
    }
    core::LoadRequest request;
    request.keep = keep;
    request.sources = FileSources(paths);
    request.rules = rules;
    request.control = &control;
    request.settings = m_settings;
    request.settings.families = families;
    core::LoadedList list = core::LoadList(request);
    if (list.Stopped()) {
        result.cancelled = true;
        return result;
    }
    result.leftOut = list.LeftOutInAll();
    result.text = core::AddressListText(list.addresses);
    if (!keep.IsDefault()) {
        result.counts.reserve(list.addresses.size());
        for (std::size_t i = 0; i < list.addresses.size(); ++i) {
            result.counts.emplace_back(list.addresses[i], list.counts[i]);
        }
        std::sort(result.counts.begin(), result.counts.end());
    }
    return result;
}

std::u16string AddressLoader::operator()(const std::vector<std::filesystem::path>& paths,
                                         core::LoadControl& control) const
{
    return (*this)(paths, core::ListRules{}, control).text;
}

AddressLoader CoreAddressLoader(core::LoadSettings settings)
{
    return AddressLoader(std::move(settings));
}

AddressLoadJob::AddressLoadJob(std::vector<std::filesystem::path> paths, core::ListRules rules,
                               AddressLoader loader,
                               std::function<void(AddressLoadResult)> finished, core::KeepRule keep,
                               core::AddressFamilies families)
    : m_finished(std::move(finished))
{
    m_worker = std::thread([this, paths = std::move(paths), rules = std::move(rules),
                            loader = std::move(loader), keep, families] {
        AddressLoadResult result;
        try {
            result = loader(paths, rules, keep, families, *this);
        } catch (...) {
            result.error = std::current_exception();
        }
        // Posted to this object's thread; a job destroyed before it runs drops it unseen.
        QMetaObject::invokeMethod(
            this, [this, result = std::move(result)]() mutable { Deliver(std::move(result)); },
            Qt::QueuedConnection);
    });
}

AddressLoadJob::~AddressLoadJob()
{
    Stop();
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

int AddressLoadJob::Percent() const
{
    const std::uint64_t total = m_total.load(std::memory_order_relaxed);
    const std::uint64_t done = m_done.load(std::memory_order_relaxed);
    if (total == 0) {
        return 0;
    }
    return int(std::min<std::uint64_t>(done, total) * 100 / total);
}

void AddressLoadJob::Progress(std::uint64_t done, std::uint64_t total)
{
    // Several workers report; the figure only ever grows.
    m_total.store(total, std::memory_order_relaxed);
    std::uint64_t seen = m_done.load(std::memory_order_relaxed);
    while (seen < done && !m_done.compare_exchange_weak(seen, done, std::memory_order_relaxed)) {
    }
}

void AddressLoadJob::Deliver(AddressLoadResult result)
{
    if (StopRequested()) {
        result = AddressLoadResult{};
        result.cancelled = true;
    }
    // The outcome is the worker's last word: it has ended or is about to.
    if (m_finished) {
        m_finished(std::move(result));
    }
}

} // namespace ui
