/*
 * Loads lists from a request's sources, either counted into distinct addresses or line by line as
 * they stand. Both ways read the rules beside the sources through ReadRulesBeside and apply them
 * only when both are complete, so a rule never acts on a list half read. What the rules leave out
 * is recorded in the result.
 */
#include "core/pipeline/LoadList.h"

#include "core/count/AddressCounter.h"
#include "core/load/InputFile.h"
#include "core/pipeline/Summaries.h"
#include "core/text/TextFile.h"
#include "parallel/Workers.h"

#include <atomic>
#include <exception>
#include <numeric>
#include <utility>

namespace core {

std::size_t LoadedList::LeftOutInAll() const
{
    // The std::size_t start value sets the type of the sum; a plain 0 would add up in int.
    return std::accumulate(leftOut.begin(), leftOut.end(), std::size_t{0});
}

LoadedListRules ReadRulesBeside(const ListRules& rules, const std::function<void()>& work,
                                const std::function<void()>& beforeThreadStart)
{
    if (rules.Empty()) {
        work();
        return {};
    }
    // Two tasks on two threads where the system grants them, one after the
    // other where it does not; each keeps its own error, so that the rules'
    // one wins whichever ends first.
    LoadedListRules loaded;
    std::exception_ptr rulesFailed;
    std::exception_ptr workFailed;
    // Neither task lets an exception out, and errors are thrown again only after both have ended,
    // so the locals captured by reference outlive their use. Only task 1 writes `loaded`.
    parallel::ForEachIndex(
        2, 2,
        [&](std::size_t task) {
            try {
                if (task == 0) {
                    work();
                } else {
                    loaded = LoadListRules(rules);
                }
            } catch (...) {
                (task == 0 ? workFailed : rulesFailed) = std::current_exception();
            }
        },
        beforeThreadStart);
    if (rulesFailed) {
        std::rethrow_exception(rulesFailed);
    }
    if (workFailed) {
        std::rethrow_exception(workFailed);
    }
    return loaded;
}

namespace {

// Passes everything on to the caller's control (if any), and keeps the
// bytes read.
class CountingControl final : public LoadControl {
public:
    explicit CountingControl(LoadControl* inner) : m_inner(inner) {}
    void Progress(std::uint64_t done, std::uint64_t total) override
    {
        std::uint64_t was = m_done.load(std::memory_order_relaxed);
        // Keeps the highest value seen, even if threads report out of order: after 300, a report
        // of 200 changes nothing. A failed exchange reloads `was`, so the test is made again
        // against the newer value.
        while (done > was && !m_done.compare_exchange_weak(was, done)) {
        }
        if (m_inner != nullptr) {
            m_inner->Progress(done, total);
        }
    }
    bool Stopped() override { return m_inner != nullptr && m_inner->Stopped(); }
    std::uint64_t Done() const { return m_done.load(); }

private:
    LoadControl* m_inner;
    std::atomic<std::uint64_t> m_done{0};
};

} // namespace

LoadedList LoadList(const LoadRequest& request)
{
    LoadedList list;
    // Summaries carry counts of their own, which exactly once must see whole.
    AddressCounter counter(request.keep, request.summaries);
    CountingControl control(request.control);
    list.rules = ReadRulesBeside(
        request.rules,
        [&] {
            list.outcome =
                request.summaries
                    ? CountSummaries(request.sources, counter, &control, request.settings.families)
                    : CountAddresses(request.sources, counter, &control, request.settings);
        },
        request.settings.beforeThreadStart);
    // A fresh list is returned, so that no rules or partial results of a stopped load reach the
    // caller.
    if (list.Stopped()) {
        LoadedList stopped;
        stopped.outcome = Outcome::Stopped;
        return stopped;
    }
    list.bytesRead = control.Done();
    // Taken before the rules are applied, so both figures include addresses that the rules then
    // leave out.
    list.found = counter.Found();
    list.distinct = counter.Distinct();
    // Here every kept address has the count 1, so one shared value serves for all and the rules
    // have no counts to keep in step.
    if (!request.keep.NeedsCounts() && !request.summaries) {
        list.addresses = counter.TakeResult(LoadThreads(request.settings));
        list.counts = KeptCounts::AllEqual(1); // exactly once
        list.leftOut = ApplyListRules(list.rules, list.addresses);
        return list;
    }
    AddressCounter::Counted counted = counter.TakeCounted(LoadThreads(request.settings));
    list.addresses = std::move(counted.keys);
    // The counts go in with the addresses because the two are matched by index: an address left
    // out must take its count with it. This has to come before the counts are moved into the
    // result.
    list.leftOut = ApplyListRules(list.rules, list.addresses, counted.counts);
    list.counts = KeptCounts::Each(std::move(counted.counts));
    return list;
}

namespace {

void ReadLinesOf(const LoadSource& source, const OnTextLine& onLine)
{
    // The first that applies wins: a read function, then an open descriptor (a negative one means
    // none), then the path. The path is checked for a stream only if the source allows streams.
    if (source.read) {
        ReadTextLinesFromSource(source.read, source.name, onLine);
    } else if (source.fd >= 0) {
        ReadTextLinesFromDescriptor(source.fd, source.name, onLine);
    } else if (source.streamsToo && CheckInput(source.path, FileNameText(source.path)).stream) {
        // A FIFO, a socket or a named descriptor given as a file: read as a stream.
        const std::u16string name = FileNameText(source.path);
        // The handle has to outlive the reading, which is given only its bare descriptor.
        const FileHandle input = OpenInput(source.path, name);
        ReadTextLinesFromDescriptor(input.get(), name, onLine);
    } else {
        ReadTextLines(source.path, onLine);
    }
}

} // namespace

TakenList TakeListAsItStands(const LoadRequest& request)
{
    TakenList list;
    list.rules = ReadRulesBeside(
        request.rules,
        [&] {
            // One source after the other on a single thread, so the lines keep the order of the
            // sources and of their text.
            for (const LoadSource& source : request.sources) {
                ReadLinesOf(source, [&list](std::u16string_view line) { list.lines.Add(line); });
            }
        },
        request.settings.beforeThreadStart);
    list.leftOut = ApplyListRules(list.rules, list.lines);
    return list;
}

} // namespace core
