// What the output tests compare: the bytes an output format writes, and the
// keys of IPv6 addresses written in any of their forms.
#pragma once

#include "core/files/ByteSink.h"
#include "core/output/OutputFormat.h"
#include "core/scan/Ipv6Keys.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace testing_support {

// Every byte the format writes, in one string; the format's Size() must say
// how many.
inline std::string Written(const core::OutputFormat& format)
{
    struct Collected : core::ByteSink {
        std::string bytes;
        void Write(std::string_view piece) override { bytes += piece; }
    };
    Collected out;
    format.Write(out);
    EXPECT_EQ(format.Size(), out.bytes.size());
    return out.bytes;
}

// The key of a text that must be an IPv6 address.
inline core::AddressKey Ipv6KeyOf(std::u16string_view text)
{
    return core::Ipv6Key(*core::ParseIpv6Address(text));
}

} // namespace testing_support
