#include "gui/font_faces.h"

#include <array>

namespace qz {

namespace {

struct FaceMapping {
  std::string_view face;       // lower case for Latin names
  std::string_view family;
  std::string_view fallback;   // for characters `family` lacks; empty when `family` is a CJK family
};

// Why each face maps where it does:
// - The GB2312-era faces (宋体, 新宋体, 黑体, 楷体, 仿宋, 隶书, 幼圆, and the System and Fixedsys
//   fonts of the Chinese system) all draw Latin at one fixed pitch and CJK a full em. Tables size
//   their columns by character counts, so they take the monospaced WenQuanYi, which keeps both
//   (its Latin pitch is 0.6 em where the old faces had 0.5 em). No Kai, FangSong, Li or Yuan design
//   is installed; keeping the widths matters more than the look.
// - 微软雅黑 is a proportional UI face: the proportional WenQuanYi is its nearest relative.
// - Latin sans-serif faces take DejaVu Sans, the serif face DejaVu Serif and the typewriter face
//   DejaVu Sans Mono; their CJK characters come from WenQuanYi (mono after the mono face).
constexpr std::string_view kDejaVuSans = "DejaVu Sans";
constexpr std::string_view kDejaVuSerif = "DejaVu Serif";
constexpr std::string_view kDejaVuMono = "DejaVu Sans Mono";

constexpr std::array kMappings{
    FaceMapping{"宋体", kCjkMonoFamily, {}},
    FaceMapping{"simsun", kCjkMonoFamily, {}},
    FaceMapping{"新宋体", kCjkMonoFamily, {}},
    FaceMapping{"nsimsun", kCjkMonoFamily, {}},
    FaceMapping{"黑体", kCjkMonoFamily, {}},
    FaceMapping{"simhei", kCjkMonoFamily, {}},
    FaceMapping{"楷体_gb2312", kCjkMonoFamily, {}},
    FaceMapping{"楷体", kCjkMonoFamily, {}},
    FaceMapping{"kaiti_gb2312", kCjkMonoFamily, {}},
    FaceMapping{"kaiti", kCjkMonoFamily, {}},
    FaceMapping{"仿宋_gb2312", kCjkMonoFamily, {}},
    FaceMapping{"仿宋", kCjkMonoFamily, {}},
    FaceMapping{"fangsong_gb2312", kCjkMonoFamily, {}},
    FaceMapping{"fangsong", kCjkMonoFamily, {}},
    FaceMapping{"隶书", kCjkMonoFamily, {}},
    FaceMapping{"lisu", kCjkMonoFamily, {}},
    FaceMapping{"幼圆", kCjkMonoFamily, {}},
    FaceMapping{"youyuan", kCjkMonoFamily, {}},
    FaceMapping{"system", kCjkMonoFamily, {}},
    FaceMapping{"fixedsys", kCjkMonoFamily, {}},
    FaceMapping{"微软雅黑", kCjkFamily, {}},
    FaceMapping{"microsoft yahei", kCjkFamily, {}},
    FaceMapping{"arial", kDejaVuSans, kCjkFamily},
    FaceMapping{"ms sans serif", kDejaVuSans, kCjkFamily},
    FaceMapping{"tahoma", kDejaVuSans, kCjkFamily},
    FaceMapping{"verdana", kDejaVuSans, kCjkFamily},
    FaceMapping{"times new roman", kDejaVuSerif, kCjkFamily},
    FaceMapping{"courier new", kDejaVuMono, kCjkMonoFamily},
    FaceMapping{"courier", kDejaVuMono, kCjkMonoFamily},
};

// An unknown face on the Chinese system fell back to its default font, 宋体; so does ours (this
// also covers the misspelt faces some font tables carry).
constexpr FaceMapping kUnknown{{}, kCjkMonoFamily, {}};

std::string normalised(std::string_view face) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!face.empty() && isSpace(face.front())) face.remove_prefix(1);
  while (!face.empty() && isSpace(face.back())) face.remove_suffix(1);
  std::string out(face);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

const FaceMapping& mappingFor(std::string_view face) {
  const std::string key = normalised(face);
  for (const FaceMapping& m : kMappings) {
    if (m.face == key) return m;
  }
  return kUnknown;
}

}  // namespace

std::string installedFamilyFor(std::string_view face) { return std::string(mappingFor(face).family); }

std::vector<std::string> familiesFor(std::string_view face) {
  const FaceMapping& m = mappingFor(face);
  std::vector<std::string> families{std::string(m.family)};
  if (!m.fallback.empty()) families.emplace_back(m.fallback);
  return families;
}

}  // namespace qz
