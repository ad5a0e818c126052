// Compressed data for the tests, made with the formats' own libraries as
// their tools make it.
#pragma once

#include "GzipSample.h"

#include <bzlib.h>
#include <lz4frame.h>
#include <lzma.h>
#include <string>
#include <zstd.h>

namespace testing_support {

// One zstd frame, with the content's checksum.
inline std::string ZstdFrame(const std::string& data)
{
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    std::string out(ZSTD_compressBound(data.size()), '\0');
    out.resize(ZSTD_compress2(context, out.data(), out.size(), data.data(), data.size()));
    ZSTD_freeCCtx(context);
    return out;
}

// One xz stream with a CRC-64 check, as xz(1) writes it by default.
inline std::string XzStream(const std::string& data)
{
    std::string out(lzma_stream_buffer_bound(data.size()), '\0');
    std::size_t size = 0;
    lzma_easy_buffer_encode(1, LZMA_CHECK_CRC64, nullptr,
                            reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                            reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size());
    out.resize(size);
    return out;
}

// One bzip2 stream.
inline std::string Bzip2Stream(const std::string& data)
{
    std::string out(data.size() + data.size() / 100 + 600, '\0');
    auto size = static_cast<unsigned>(out.size());
    std::string in = data;
    BZ2_bzBuffToBuffCompress(out.data(), &size, in.data(), static_cast<unsigned>(in.size()), 9, 0,
                             0);
    out.resize(size);
    return out;
}

// One lz4 frame, with block and content checksums.
inline std::string Lz4Frame(const std::string& data)
{
    LZ4F_preferences_t preferences{};
    preferences.frameInfo.contentChecksumFlag = LZ4F_contentChecksumEnabled;
    preferences.frameInfo.blockChecksumFlag = LZ4F_blockChecksumEnabled;
    std::string out(LZ4F_compressFrameBound(data.size(), &preferences), '\0');
    out.resize(LZ4F_compressFrame(out.data(), out.size(), data.data(), data.size(), &preferences));
    return out;
}

} // namespace testing_support
