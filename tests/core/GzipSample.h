// gzip data for the tests, made with zlib as gzip(1) and logrotate make it.
#pragma once

#include <string>

#include <zlib.h>

namespace testing_support {

// One gzip member holding `data`.
inline std::string GzipMember(const std::string& data)
{
    z_stream z{};
    // With room for the whole output, neither call can fail but for want of memory.
    deflateInit2(&z, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&z, data.size()) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

} // namespace testing_support
