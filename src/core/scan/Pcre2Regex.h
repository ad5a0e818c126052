// The one wrapper around the 16-bit PCRE2 library: a compiled pattern and the
// per-thread match data, as RAII handles. A compiled pattern is immutable and may
// be shared between threads; match data belongs to one thread at a time.
// Compiling throws core::Error (a pattern that does not compile) or
// std::bad_alloc; matching throws nothing and reports engine errors as a status.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

// PCRE2's own handle types, so that nothing but the .cpp includes pcre2.h.
struct pcre2_real_code_16;
struct pcre2_real_match_data_16;

namespace core {

class Pcre2MatchData;

class Pcre2Regex {
public:
    enum class Anchoring { Unanchored, Anchored };

    // UTF mode, multi-line, newline convention ANY, default character tables, no
    // Unicode properties. JIT-compiled where this machine has a JIT; otherwise
    // every match runs in the interpreter.
    explicit Pcre2Regex(std::u16string_view pattern, Anchoring anchoring = Anchoring::Unanchored);
    ~Pcre2Regex();
    Pcre2Regex(const Pcre2Regex&) = delete;
    Pcre2Regex& operator=(const Pcre2Regex&) = delete;

    bool HasJit() const { return m_hasJit; }
    // Whether this PCRE2 build has a JIT for this machine at all.
    static bool JitAvailable();

    enum class Status { Match, NoMatch, Error };
    struct Result {
        Status status;
        std::size_t begin; // of the whole match, valid only with Status::Match
        std::size_t end;
    };

    // The subject must be well-formed UTF-16 (no unpaired surrogate) and start must
    // not split a surrogate pair: the engine skips its own check. The text before
    // start stays visible to lookbehind and \b.
    Result Match(std::u16string_view subject, std::size_t start, Pcre2MatchData& data,
                 bool useJit) const;

private:
    struct CodeDeleter {
        void operator()(pcre2_real_code_16* code) const;
    };
    std::unique_ptr<pcre2_real_code_16, CodeDeleter> m_code;
    bool m_hasJit = false;
};

// Room for the whole match only: the groups of our patterns are never read, and
// a single pair keeps each match from writing offsets nobody wants.
class Pcre2MatchData {
public:
    Pcre2MatchData();
    ~Pcre2MatchData();
    Pcre2MatchData(const Pcre2MatchData&) = delete;
    Pcre2MatchData& operator=(const Pcre2MatchData&) = delete;

private:
    friend class Pcre2Regex;
    struct Deleter {
        void operator()(pcre2_real_match_data_16* data) const;
    };
    std::unique_ptr<pcre2_real_match_data_16, Deleter> m_data;
};

} // namespace core
