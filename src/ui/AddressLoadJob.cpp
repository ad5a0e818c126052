#include "ui/AddressLoadJob.h"

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace ui {

AddressLoader CoreAddressLoader(core::LoadSettings settings)
{
    return [settings = std::move(settings)](const std::filesystem::path& path,
                                            core::LoadControl& control) {
        return core::AddressListText(
            core::LoadAddressList({core::LoadSource::File(path)}, &control, settings));
    };
}

AddressLoadJob::AddressLoadJob(std::filesystem::path path, AddressLoader loader,
                               std::function<void(AddressLoadResult)> finished)
    : m_finished(std::move(finished))
{
    m_worker = std::thread([this, path = std::move(path), loader = std::move(loader)] {
        AddressLoadResult result;
        try {
            result.text = loader(path, *this);
        } catch (const core::LoadCancelled&) {
            result.cancelled = true;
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
