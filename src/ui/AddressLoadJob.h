// One load of an address list for the main window, on a worker thread: the core's pipeline runs
// there with this job as its control (progress in atomics, a stop flag), and its outcome (the
// list's text, the error or the cancellation) comes back to the user-interface thread as one
// value, through a queued call. No exception crosses the thread. Only starting the worker can
// throw (std::system_error when the system gives no thread).
#pragma once

#include "core/count/KeepRule.h"
#include "core/load/AddressLoader.h"
#include "core/load/LoadControl.h"
#include "core/rules/ListRules.h"
#include "core/scan/AddressFamily.h"

#include <QObject>

#include <atomic>
#include <concepts>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace ui {

struct AddressLoadResult {
    std::u16string text;      // the list as the memo takes it, when the load succeeded
    std::size_t leftOut = 0;  // how many addresses the list rules left out of it
    std::exception_ptr error; // the failure, when it failed
    bool cancelled = false;   // stopped before it ended; text and error are then empty
    core::KeepRule keep = core::KeepRule::ExactlyOnce();          // the rule the list was kept by
    core::AddressFamilies families = core::AddressFamilies::Ipv4; // the families looked for
    // For a rule other than exactly once: each kept address's count, sorted by address.
    std::vector<std::pair<core::AddressKey, std::uint64_t>> counts;
};

class AddressLoader;

// A function that turns the files into the memo's text, reporting to and polling the control.
template <class F>
concept StandInLoader =
    !std::same_as<std::remove_cvref_t<F>, AddressLoader> &&
    std::is_invocable_r_v<std::u16string, F&, const std::vector<std::filesystem::path>&,
                          core::LoadControl&>;

// What the job runs on its worker: the core's pipeline, or (a test seam) a stand-in that turns
// the files into the memo's text itself, reporting to and polling the control.
class AddressLoader {
public:
    using TextLoader = std::function<std::u16string(const std::vector<std::filesystem::path>& paths,
                                                    core::LoadControl& control)>;

    // The core's pipeline with these settings.
    explicit AddressLoader(core::LoadSettings settings = {}) : m_settings(std::move(settings)) {}
    // Test seam: a stand-in. The rules are applied to the lines of its text.
    template <StandInLoader F> AddressLoader(F standIn) : m_standIn(std::move(standIn)) {}

    // The load with the rules, on the calling thread. A stopped load gives `cancelled`; a
    // failure is thrown.
    AddressLoadResult operator()(const std::vector<std::filesystem::path>& paths,
                                 const core::ListRules& rules, core::LoadControl& control) const;
    // The same with a keep rule and the families looked for (in place of those of the
    // settings); a stand-in's text is kept as it gives it.
    AddressLoadResult operator()(const std::vector<std::filesystem::path>& paths,
                                 const core::ListRules& rules, core::KeepRule keep,
                                 core::LoadControl& control) const;
    AddressLoadResult operator()(const std::vector<std::filesystem::path>& paths,
                                 const core::ListRules& rules, core::KeepRule keep,
                                 core::AddressFamilies families, core::LoadControl& control) const;
    // The memo's text of the files without any rules, for a stand-in that wraps this loader
    // (empty when the control stopped it).
    std::u16string operator()(const std::vector<std::filesystem::path>& paths,
                              core::LoadControl& control) const;

private:
    core::LoadSettings m_settings;
    TextLoader m_standIn;
};

// The program's loader: the core's.
AddressLoader CoreAddressLoader(core::LoadSettings settings = {});

class AddressLoadJob : public QObject, private core::LoadControl {
    Q_OBJECT
public:
    // Starts at once; `finished` is called once, on the thread that created the job, unless
    // the job is destroyed first.
    // The rules' files are read on the worker too, beside the load; a bad one fails the load.
    AddressLoadJob(std::vector<std::filesystem::path> paths, core::ListRules rules,
                   AddressLoader loader, std::function<void(AddressLoadResult)> finished,
                   core::KeepRule keep = core::KeepRule::ExactlyOnce(),
                   core::AddressFamilies families = core::AddressFamilies::Ipv4);
    // Stops the load and waits for the worker, which notices within one chunk.
    ~AddressLoadJob() override;

    // Asks the loader to stop; the outcome is then reported as cancelled, even when the
    // loader had already ended.
    void Stop() { m_stop.store(true, std::memory_order_relaxed); }
    bool StopRequested() const { return m_stop.load(std::memory_order_relaxed); }
    // Percent of the file read so far, 0 to 100 (0 while the size is unknown).
    int Percent() const;

private:
    void Progress(std::uint64_t done, std::uint64_t total) override;
    bool Stopped() override { return StopRequested(); }
    void Deliver(AddressLoadResult result);

    std::function<void(AddressLoadResult)> m_finished;
    std::atomic<std::uint64_t> m_done{0};
    std::atomic<std::uint64_t> m_total{0};
    std::atomic<bool> m_stop{false};
    std::thread m_worker; // last: started once everything above exists
};

} // namespace ui
