#include "core/scan/Pcre2Regex.h"

#include "core/Error.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <new>
#include <string>

namespace core {

namespace {

struct CompileContextDeleter {
    void operator()(pcre2_compile_context* context) const { pcre2_compile_context_free(context); }
};

std::string ErrorText(int code)
{
    PCRE2_UCHAR buffer[256];
    const int length = pcre2_get_error_message(code, buffer, sizeof buffer / sizeof buffer[0]);
    std::string text;
    // PCRE2's messages are ASCII.
    for (int i = 0; i < length; ++i)
        text += static_cast<char>(buffer[i] < 0x80 ? buffer[i] : '?');
    return text;
}

} // namespace

void Pcre2Regex::CodeDeleter::operator()(pcre2_real_code_16* code) const
{
    pcre2_code_free(code);
}

void Pcre2MatchData::Deleter::operator()(pcre2_real_match_data_16* data) const
{
    pcre2_match_data_free(data);
}

Pcre2Regex::Pcre2Regex(std::u16string_view pattern, Anchoring anchoring)
{
    std::unique_ptr<pcre2_compile_context, CompileContextDeleter> context(
        pcre2_compile_context_create(nullptr));
    if (!context)
        throw std::bad_alloc();
    pcre2_set_newline(context.get(), PCRE2_NEWLINE_ANY);

    uint32_t options = PCRE2_UTF | PCRE2_MULTILINE;
    if (anchoring == Anchoring::Anchored)
        options |= PCRE2_ANCHORED;
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    m_code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                               options, &errorCode, &errorOffset, context.get()));
    if (!m_code) {
        if (errorCode == PCRE2_ERROR_NOMEMORY)
            throw std::bad_alloc();
        throw Error("Regular expression does not compile at offset " + std::to_string(errorOffset) +
                    ": " + ErrorText(errorCode));
    }
    // Without a JIT for this machine (or out of memory for it) the interpreter
    // gives the same results, only slower.
    m_hasJit = pcre2_jit_compile(m_code.get(), PCRE2_JIT_COMPLETE) == 0;
}

Pcre2Regex::~Pcre2Regex() = default;

bool Pcre2Regex::JitAvailable()
{
    uint32_t available = 0;
    return pcre2_config(PCRE2_CONFIG_JIT, &available) >= 0 && available == 1;
}

Pcre2Regex::Result Pcre2Regex::Match(std::u16string_view subject, std::size_t start,
                                     Pcre2MatchData& data, bool useJit) const
{
    const auto text = reinterpret_cast<PCRE2_SPTR>(subject.data());
    // The direct JIT entry skips the checks pcre2_match makes on every call,
    // which cost as much as a short anchored match itself.
    const int rc = useJit && m_hasJit
                       ? pcre2_jit_match(m_code.get(), text, subject.size(), start, 0,
                                         data.m_data.get(), nullptr)
                       : pcre2_match(m_code.get(), text, subject.size(), start,
                                     PCRE2_NO_UTF_CHECK | (useJit ? 0u : PCRE2_NO_JIT),
                                     data.m_data.get(), nullptr);
    // Zero means the groups did not fit in the single pair: still a match.
    if (rc >= 0) {
        const PCRE2_SIZE* ovector = pcre2_get_ovector_pointer(data.m_data.get());
        return {Status::Match, ovector[0], ovector[1]};
    }
    return {rc == PCRE2_ERROR_NOMATCH ? Status::NoMatch : Status::Error, 0, 0};
}

Pcre2MatchData::Pcre2MatchData() : m_data(pcre2_match_data_create(1, nullptr))
{
    if (!m_data)
        throw std::bad_alloc();
}

Pcre2MatchData::~Pcre2MatchData() = default;

} // namespace core
