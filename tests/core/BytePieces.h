// Feeding a file to a reader that takes it in pieces, one byte a piece, so that
// every token, line and mark of it is cut somewhere.
#pragma once

#include <string_view>

namespace testing_support {

template <class Parser> auto ParseByteByByte(std::string_view bytes)
{
    Parser parser(u"x");
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        parser.Feed(bytes.substr(i, 1));
    }
    return parser.Finish();
}

} // namespace testing_support
