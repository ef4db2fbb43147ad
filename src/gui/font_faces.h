#pragma once
// The face names the font table and the font chooser use come from the old Windows desktop
// ("宋体", "楷体_GB2312", "Arial", ...). This maps each to a family installed here. The font
// shipped for Chinese is WenQuanYi Micro Hei (fonts-wqy-microhei), in a proportional and a
// monospaced form; every list of families ends in it so CJK text never shows as empty boxes.
#include <string>
#include <string_view>
#include <vector>

namespace qz {

inline constexpr std::string_view kCjkFamily = "WenQuanYi Micro Hei";
inline constexpr std::string_view kCjkMonoFamily = "WenQuanYi Micro Hei Mono";

// The family to draw `face` (UTF-8) with. Latin names compare case-insensitively, as the old
// system's face names did; an unknown or empty face gets the family the Chinese system's default
// font maps to.
std::string installedFamilyFor(std::string_view face);

// installedFamilyFor(face) first, then the families to fall back on for characters it lacks;
// always ends with a WenQuanYi family. QtCanvas gives this list to QFont::setFamilies.
std::vector<std::string> familiesFor(std::string_view face);

}  // namespace qz
