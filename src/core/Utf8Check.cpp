#include "core/Utf8Check.h"

// simdjson's validator picks the widest instructions the processor has at run
// time; its header is large, so only this file includes it.
#include <simdjson.h>

namespace core {

bool IsWellFormedUtf8(std::string_view bytes) noexcept
{
    return simdjson::validate_utf8(bytes.data(), bytes.size());
}

} // namespace core
