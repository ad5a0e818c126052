// Loading an address list from a file: extraction with the strict pattern,
// removal of every repeated address, and the operation behind "Open IP Liste".
// Throws core::Error from reading the file.
#pragma once

#include "core/AddressListWindow.h"
#include "core/AddressScanner.h"
#include "core/TextDecoder.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core {

inline constexpr char16_t kOpenFilter[] = u"Text files (*.txt)|*.txt";

// The strict-pattern matches of the file's text, as the list loader reads it,
// in file order; the file is read in pieces, never whole.
std::vector<std::u16string> ExtractAddressesFromFile(std::u16string_view path);
std::vector<std::u16string> ExtractAddressesFromFile(std::u16string_view path,
                                                     std::size_t pieceSize);

// The same for an open descriptor of any kind (standard input, say), read to
// its end; `name` stands for the file in messages.
std::vector<std::u16string> ExtractAddressesFromDescriptor(int fd, std::u16string_view name);
std::vector<std::u16string> ExtractAddressesFromDescriptor(int fd, std::u16string_view name,
                                                           std::size_t pieceSize);

// The extraction over bytes that arrive in pieces of any size. The results
// equal FindAddresses(JoinLines(SplitLines(DecodeText(all bytes))), Strict),
// while only a piece's text and the undecided few characters behind it are held.
class AddressExtractor {
  public:
    AddressExtractor();
    // Throws as soon as ill-formed UTF-8 is seen.
    void Feed(std::string_view bytes);
    // True once later bytes cannot change the results.
    bool Done() const { return m_decoder.Done(); }
    std::vector<std::u16string> Finish();

  private:
    void Scan(bool last);

    TextStreamDecoder m_decoder;
    std::u16string m_decoded;
    AddressMatcher m_matcher;
    AddressStream m_stream;
    std::vector<std::u16string> m_results;
};

// Removes every address that occurs more than once (all its copies) and every
// empty entry; the rest keeps its order. Compared as text.
void RemoveRepeatedAddresses(std::vector<std::u16string>& addresses);

// The list is replaced only once the chosen file has been read: a cancel
// changes nothing, and a failed read leaves the list as it was (the caption
// already names the file) and throws.
void OpenAddressFile(AddressListWindow& window);

} // namespace core
