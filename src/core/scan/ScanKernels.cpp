#include "core/scan/ScanKernels.h"

#include "core/Error.h"
#include "core/Messages.h"
#include "core/scan/ByteScanKernels.h"
#include "core/text/Utf8Kernels.h"

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <span>
#include <string>

namespace core {

namespace {

// --- The tables ----------------------------------------------------------------------

constexpr ScanKernels kScalar{ByteScanLevel::Scalar, "scalar", detail::ScanStrictBytesScalar,
                              detail::IsWellFormedUtf8Scalar};
#if defined(VELMORA_X86)
constexpr ScanKernels kSse2{ByteScanLevel::Sse2, "sse2", detail::ScanStrictBytesSse2,
                            detail::IsWellFormedUtf8Sse2};
constexpr ScanKernels kAvx2{ByteScanLevel::Avx2, "avx2", detail::ScanStrictBytesAvx2,
                            detail::IsWellFormedUtf8Avx2};
constexpr const ScanKernels* kTables[] = {&kScalar, &kSse2, &kAvx2};
#else
constexpr const ScanKernels* kTables[] = {&kScalar};
#endif

// The tables this processor runs, narrowest first.
std::span<const ScanKernels* const> RunnableTables()
{
    return std::span(kTables).first(static_cast<std::size_t>(BestByteScanLevel()) + 1);
}

const ScanKernels& TableOf(ByteScanLevel level)
{
    return *RunnableTables()[std::min(static_cast<std::size_t>(level),
                                      static_cast<std::size_t>(BestByteScanLevel()))];
}

// --- The choice ----------------------------------------------------------------------

// "scalar, sse2 or avx2": the names of the levels this processor runs.
std::string RunnableNames()
{
    const auto tables = RunnableTables();
    std::string names;
    for (std::size_t i = 0; i < tables.size(); ++i) {
        if (i > 0)
            names += i + 1 == tables.size() ? " or " : ", ";
        names += tables[i]->name;
    }
    return names;
}

// The table for a value of VELMORA_BYTE_SCAN, or nullptr.
const ScanKernels* TableNamed(std::string_view value)
{
    if (value.empty())
        return &TableOf(BestByteScanLevel());
    for (const ScanKernels* table : RunnableTables()) {
        if (table->name == value)
            return table;
    }
    return nullptr;
}

[[noreturn]] void ThrowNoLevel(std::string_view value)
{
    throw Error(FormatMessage(kByteScanLevelMessage, {QuotedText(value), RunnableNames()}));
}

// What the environment chose, decided once: a table, or the value that
// names none.
struct Choice {
    const ScanKernels* table = nullptr;
    std::string value;
};

Choice ChooseFromEnvironment()
{
    const char* forced = std::getenv("VELMORA_BYTE_SCAN");
    const std::string_view value = forced != nullptr ? forced : "";
    return {TableNamed(value), std::string(value)};
}

// Set by the test seam over the environment's choice.
std::atomic<const ScanKernels*> g_forced{nullptr};

} // namespace

ByteScanLevel BestByteScanLevel()
{
#if defined(VELMORA_X86)
    // The AVX2 level also uses POPCNT, BMI1 and BMI2 (SimdTarget.h), which
    // come with AVX2; a processor that lacks one of them runs SSE2.
    static const ByteScanLevel best =
        __builtin_cpu_supports("avx2") && __builtin_cpu_supports("popcnt") &&
                __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2")
            ? ByteScanLevel::Avx2
            : ByteScanLevel::Sse2;
    return best;
#else
    return ByteScanLevel::Scalar;
#endif
}

const ScanKernels& ChosenScanKernels()
{
    if (const ScanKernels* forced = g_forced.load(std::memory_order_acquire))
        return *forced;
    static const Choice choice = ChooseFromEnvironment();
    if (choice.table == nullptr)
        ThrowNoLevel(choice.value);
    return *choice.table;
}

const ScanKernels& ScanKernelsNamed(std::string_view value)
{
    if (const ScanKernels* table = TableNamed(value))
        return *table;
    ThrowNoLevel(value);
}

ByteScanLevel SetByteScanLevel(ByteScanLevel level)
{
    const ScanKernels& table = TableOf(level);
    g_forced.store(&table, std::memory_order_release);
    return table.level;
}

ByteScanLevel CurrentByteScanLevel()
{
    return ChosenScanKernels().level;
}

} // namespace core
