// The one pipeline behind "Open IP Liste" and the command line: the sources
// are opened (compressed ones recognised by their first bytes), decoded and
// scanned on the workers, every distinct address counted, the keep rule
// applied over the counts, the kept addresses put in order of first
// appearance, and the list rules applied to them. The rules' files are read
// beside the load; a bad one fails the operation, and its error wins over
// the load's. A stop is an outcome of the result, not an error. Throws
// core::Error with the loader's and the rules' messages, and std::bad_alloc.
#pragma once

#include "core/count/KeepRule.h"
#include "core/count/KeptCounts.h"
#include "core/load/AddressLoader.h"
#include "core/load/LoadControl.h"
#include "core/rules/ListRules.h"
#include "core/scan/AddressKey.h"
#include "core/text/TakenLines.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace core {

struct LoadRequest {
    std::vector<LoadSource> sources; // read as one log, in this order
    // The sources are summaries (core/pipeline/Summaries.h), not logs.
    bool summaries = false;
    ListRules rules;
    KeepRule keep = KeepRule::ExactlyOnce();
    LoadControl* control = nullptr; // none: nobody watches or stops it
    LoadSettings settings;
};

struct LoadedList {
    Outcome outcome = Outcome::Done;   // Stopped: nothing below holds anything
    std::vector<AddressKey> addresses; // kept, in order of first appearance
    KeptCounts counts;
    LoadedListRules rules;  // as read, for naming them
    ListRuleCounts leftOut; // how many addresses each rule left out
    // What the load went through: bytes of the sources (decompressed ones
    // for summaries), every address found (repeats too; a summary's counts),
    // and the distinct ones before the keep rule.
    std::uint64_t bytesRead = 0;
    std::uint64_t found = 0;
    std::uint64_t distinct = 0;

    bool Stopped() const { return outcome == Outcome::Stopped; }
    std::size_t LeftOutInAll() const;
};

LoadedList LoadList(const LoadRequest& request);

// A list taken as it stands (--as-list): every source's lines, decoded as
// the loader decodes them (gzip too), one source after another, with no
// extraction and no count; the rules, read beside it, leave out the lines
// that are plain addresses they cover and keep every other line. The
// request's keep rule, control and settings do not apply. The lines are held
// as TakenLines holds them: a plain address as its key.
struct TakenList {
    TakenLines lines;
    LoadedListRules rules;
    ListRuleCounts leftOut;
};

TakenList TakeListAsItStands(const LoadRequest& request);

// The list rules read beside `work` (on a thread of the pool where the system
// grants one); the rules' error comes before the work's. For a list that is
// not loaded from logs (--as-list), the same order of errors.
LoadedListRules ReadRulesBeside(const ListRules& rules, const std::function<void()>& work,
                                const std::function<void()>& beforeThreadStart = {});

} // namespace core
