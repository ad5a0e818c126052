// One load of an address list for the main window, on a worker thread: the loader runs there
// with this job as its control (progress in atomics, a stop flag), and its outcome (the list's
// text, the error or the cancellation) comes back to the user-interface thread as one value,
// through a queued call. No exception crosses the thread. Only starting the worker can throw
// (std::system_error when the system gives no thread).
#pragma once

#include "core/load/AddressLoader.h"
#include "core/rules/ListRules.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ui {

// Turns files, read as one log, into the memo's text, reporting to and polling the control.
// Runs on the worker.
using AddressLoader = std::function<std::u16string(const std::vector<std::filesystem::path>& paths,
                                                   core::LoadControl& control)>;

// The program's loader: the core's.
AddressLoader CoreAddressLoader(core::LoadSettings settings = {});

struct AddressLoadResult {
    std::u16string text;      // the list as the memo takes it, when the load succeeded
    std::size_t leftOut = 0;  // how many addresses the list rules left out of it
    std::exception_ptr error; // the failure, when it failed
    bool cancelled = false;   // stopped before it ended; text and error are then empty
};

class AddressLoadJob : public QObject, private core::LoadControl {
    Q_OBJECT
public:
    // Starts at once; `finished` is called once, on the thread that created the job, unless
    // the job is destroyed first.
    // The rules' files are read on the worker too; a bad one fails the load.
    AddressLoadJob(std::vector<std::filesystem::path> paths, core::ListRules rules,
                   AddressLoader loader, std::function<void(AddressLoadResult)> finished);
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
