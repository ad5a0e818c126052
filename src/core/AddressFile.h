// Loading an address list from a file: extraction with the strict pattern,
// removal of every repeated address, and the operation behind "Open IP Liste".
// Throws core::Error from reading the file.
#pragma once

#include "core/AddressListWindow.h"

#include <string>
#include <string_view>
#include <vector>

namespace core {

inline constexpr char16_t kOpenFilter[] = u"Text files (*.txt)|*.txt";

// The strict-pattern matches of the file's text, as the list loader reads it,
// in file order; the file is read in pieces, never whole.
std::vector<std::u16string> ExtractAddressesFromFile(std::u16string_view path);

// Removes every address that occurs more than once (all its copies) and every
// empty entry; the rest keeps its order. Compared as text.
void RemoveRepeatedAddresses(std::vector<std::u16string>& addresses);

void OpenAddressFile(AddressListWindow& window);

} // namespace core
