// The maker's addresses, in one place so a maker replaces them here alone.
// The values are placeholders that belong to nobody.
#pragma once

namespace ui::maker {

inline constexpr char kHomepageUrl[] = "https://www.example.com/";
inline constexpr char kEmailAddress[] = "author@example.com";

} // namespace ui::maker
