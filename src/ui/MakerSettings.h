// The maker's addresses, in one place so a maker replaces them here alone.
// The values are placeholders that belong to nobody: every web address lies on a reserved
// example domain and the coin addresses fail their checksums, so a build that ships them
// unchanged sends no donation to a stranger.
#pragma once

namespace ui::maker {

inline constexpr char kHomepageUrl[] = "https://www.example.com/";

// The program's identity on the desktop: the reverse-DNS name of the maker's domain and the
// program. It names the desktop entry, the icon and the software-centre entry, and the window
// program registers under it; the build reads it from here (cmake/MakerSettings.cmake).
inline constexpr char kApplicationId[] = "com.example.VelmoraBannedIPList";

// The payment site's page for a purse: the path is the 12-digit purse number.
inline constexpr char kWebMoneyUrl[] = "https://webmoney.example.com/000000000000";
// A payment link naming the account that receives the money.
inline constexpr char kPayPalUrl[] = "https://paypal.example.com/paypalme/ExampleMaker";
// The merchant form of the further service; the service reads its fixed query as given,
// an amount of 100 and the form's character encoding among it.
inline constexpr char kFurtherPaymentUrl[] =
    "https://merchant.example.com/payform?shop=000000&amount=100&currency=RUB"
    "&encoding=windows-1251";

// 34 Base58 characters beginning with 1.
inline constexpr char kBitcoinAddress[] = "1BitcoinAddressPLaceHoLderXXXXXXXX";
// "0x" and 40 lower-case hexadecimal digits.
inline constexpr char kEthereumAddress[] = "0x1010101010101010101010101010101010101010";
// 34 Base58 characters beginning with L.
inline constexpr char kLitecoinAddress[] = "LitecoinAddressPLaceHoLderXXXXXXXX";

// The maker's name: the copyright holder in LICENSE (keep the two the same; a test compares
// them) and, with kEmailAddress, the package's maintainer.
inline constexpr char kMakerName[] = "Example Maker";
inline constexpr char kMakerLine[] = "Author: Example Maker";
inline constexpr char kEmailAddress[] = "author@example.com";
// The e-mail link's URL is "mailto: " + kEmailAddress + "?subject=" + kMailSubject,
// blank included; ui::MailUrl turns it into a URL a mail program reads.
inline constexpr char kMailSubject[] = "Velmora Blocked IP liste";

} // namespace ui::maker
