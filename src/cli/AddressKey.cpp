#include "cli/AddressKey.h"

#include <cassert>

namespace cli {

namespace {

// 0 marks the unused high nibbles, so a shorter address never equals a longer one.
constexpr unsigned kDot = 11;

} // namespace

AddressKey PackAddress(std::u16string_view address) {
    assert(!address.empty() && address.size() <= kMaxAddressLength);
    AddressKey key = 0;
    for (const char16_t c : address) {
        const unsigned nibble = c == u'.' ? kDot : static_cast<unsigned>(c - u'0') + 1;
        assert(c == u'.' || (c >= u'0' && c <= u'9'));
        key = (key << 4) | nibble;
    }
    return key;
}

void AppendAddress(AddressKey key, std::string& out) {
    char reversed[kMaxAddressLength];
    std::size_t length = 0;
    for (; key != 0; key >>= 4) {
        const auto nibble = static_cast<unsigned>(key & 0xF);
        reversed[length++] = nibble == kDot ? '.' : static_cast<char>('0' + nibble - 1);
    }
    while (length > 0) {
        out.push_back(reversed[--length]);
    }
}

std::u16string UnpackAddress(AddressKey key) {
    std::string ascii;
    AppendAddress(key, ascii);
    return std::u16string(ascii.begin(), ascii.end());
}

void ExactlyOnceFilter::Add(AddressKey key) {
    const auto [it, inserted] = m_position.try_emplace(key, m_distinct.size());
    if (inserted) {
        m_distinct.push_back(key);
        m_repeated.push_back(false);
    } else {
        m_repeated[it->second] = true;
    }
}

std::vector<AddressKey> ExactlyOnceFilter::Result() const {
    std::vector<AddressKey> once;
    for (std::size_t i = 0; i < m_distinct.size(); ++i) {
        if (!m_repeated[i]) {
            once.push_back(m_distinct[i]);
        }
    }
    return once;
}

} // namespace cli
