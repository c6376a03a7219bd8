// The product's web pages, the maker's addresses and notice, shared by the shell
// commands (Help, Upgrade, close), the status bar's link and the about box.
// Plain character data, so code without Qt can use it too.
#pragma once

#include <string_view>

namespace web_addresses {

inline constexpr std::u16string_view kProductPage = u"https://www.example.com/quorlex";
inline constexpr std::u16string_view kPurchasePage = u"https://www.example.com/quorlex/buy";
inline constexpr std::u16string_view kMakerPage = u"https://www.example.com/";
// The maker's web address as shown (status bar link, about box).
inline constexpr std::u16string_view kMakerAddress = u"www.example.com";
// The status bar link's name.
inline constexpr std::u16string_view kMakerLinkName = u"Quorlex";
inline constexpr std::u16string_view kSupportEmail = u"support@example.com";
inline constexpr std::u16string_view kSalesEmail = u"sales@example.com";
inline constexpr std::u16string_view kMakerNotice = u"\u00A9 Brinemoor Software. All rights reserved.";

}  // namespace web_addresses
