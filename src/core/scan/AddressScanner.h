// The IPv4 address scans over UTF-16 text with PCRE2, in one include for the
// units that use several of them: the patterns (AddressPatterns.h), the scan
// of a whole text (AddressSearch.h), the scan of an address list
// (AddressListScan.h) and the matcher for large texts in pieces
// (AddressMatcher.h). Throws only std::bad_alloc.
#pragma once

#include "core/scan/AddressListScan.h"
#include "core/scan/AddressMatcher.h"
#include "core/scan/AddressPatterns.h"
#include "core/scan/AddressSearch.h"
