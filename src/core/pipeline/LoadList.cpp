#include "core/pipeline/LoadList.h"

#include "core/count/AddressCounter.h"
#include "core/load/InputFile.h"
#include "core/text/TextFile.h"
#include "parallel/Workers.h"

#include <atomic>
#include <exception>
#include <numeric>
#include <utility>

namespace core {

std::size_t LoadedList::LeftOutInAll() const
{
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

LoadedList LoadList(const LoadRequest& request)
{
    LoadedList list;
    AddressCounter counter(request.keep);
    list.rules = ReadRulesBeside(
        request.rules,
        [&] {
            list.outcome =
                CountAddresses(request.sources, counter, request.control, request.settings);
        },
        request.settings.beforeThreadStart);
    if (list.Stopped()) {
        LoadedList stopped;
        stopped.outcome = Outcome::Stopped;
        return stopped;
    }
    list.addresses = counter.TakeResult(LoadThreads(request.settings));
    list.counts = KeptCounts::AllEqual(1); // exactly once

    list.leftOut = ApplyListRules(list.rules, list.addresses);
    return list;
}

namespace {

void ReadLinesOf(const LoadSource& source, const OnTextLine& onLine)
{
    if (source.read) {
        ReadTextLinesFromSource(source.read, source.name, onLine);
    } else if (source.fd >= 0) {
        ReadTextLinesFromDescriptor(source.fd, source.name, onLine);
    } else if (source.streamsToo && CheckInput(source.path, FileNameText(source.path)).stream) {
        // A FIFO, a socket or a named descriptor given as a file: read as a stream.
        const std::u16string name = FileNameText(source.path);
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
            for (const LoadSource& source : request.sources) {
                ReadLinesOf(source, [&list](std::u16string_view line) { list.lines.Add(line); });
            }
        },
        request.settings.beforeThreadStart);
    list.leftOut = ApplyListRules(list.rules, list.lines);
    return list;
}

} // namespace core
