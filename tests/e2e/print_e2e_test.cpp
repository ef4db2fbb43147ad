// The active page printed to PDF by the headless terminal (script print-pdf): the start-screen
// board and a contract's day chart, as on screen and black on white. Each PDF is one sheet of A4;
// poppler's tools read back its texts (the header line and what the page drew) and render it to
// count what the paper shows: the dark page with red and green on it, or white paper without
// the dark background. Copies go to $QZ_E2E_SHOTS when it is set.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "e2e/scripted_terminal.h"

namespace qz {
namespace {

namespace fs = std::filesystem;
using test::Dump;
using test::dumps;
using test::lineStarting;

struct PrintE2E : test::ScriptedTerminal {
  PrintE2E() : ScriptedTerminal("qz_printe2e_") {}
};

std::string run(const std::string& command, int* status = nullptr) {
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) out.append(buf.data(), n);
  const int rc = ::pclose(pipe);
  if (status) *status = rc;
  return out;
}

struct Sheet {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;  // 3 bytes a pixel, rows top down
};

// pdftoppm's binary PPM: "P6\n<w> <h>\n255\n" and the pixels.
Sheet render(const fs::path& pdf, int dpi) {
  Sheet s;
  int status = -1;
  const std::string ppm =
      run("pdftoppm -r " + std::to_string(dpi) + " -singlefile '" + pdf.string() + "'", &status);
  EXPECT_EQ(status, 0) << "pdftoppm (poppler-utils) must be installed";
  std::smatch m;
  static const std::regex header("^P6\\s+([0-9]+)\\s+([0-9]+)\\s+255\\s");
  if (!std::regex_search(ppm, m, header)) return s;
  s.width = std::stoi(m[1]);
  s.height = std::stoi(m[2]);
  const size_t start = static_cast<size_t>(m.length(0));
  if (ppm.size() < start + static_cast<size_t>(s.width) * s.height * 3) return Sheet{};
  s.rgb.assign(ppm.begin() + static_cast<long>(start), ppm.end());
  return s;
}

struct Counts {
  int64_t total = 0, dark = 0, red = 0, green = 0, bright = 0;  // bright: a channel above 160
};

// The page's part of the sheet: inside the margins, below the header.
Counts countPage(const Sheet& s) {
  Counts c;
  const double mm = s.width / 297.0;
  for (int y = static_cast<int>(22 * mm); y < s.height - static_cast<int>(12 * mm); ++y) {
    for (int x = static_cast<int>(12 * mm); x < s.width - static_cast<int>(12 * mm); ++x) {
      const unsigned char* p = &s.rgb[(static_cast<size_t>(y) * s.width + x) * 3];
      const int r = p[0], g = p[1], b = p[2];
      ++c.total;
      if (r < 60 && g < 60 && b < 60) ++c.dark;
      if (r > 160 || g > 160 || b > 160) ++c.bright;
      if (r > g + 60 && r > b + 60) ++c.red;
      if (g > r + 60 && g > b + 60) ++c.green;
    }
  }
  return c;
}

// The words of the page's texts, as drawn (dump lines "X Y #RRGGBB TEXT"), that hold a letter or
// a Chinese character: numbers change between the dump and the print.
std::vector<std::string> drawnWords(const Dump& dump) {
  std::vector<std::string> out;
  static const std::regex pattern("^[0-9]+ [0-9]+ #[0-9A-Fa-f]{6} (.*)$");
  for (const auto& line : dump) {
    std::smatch m;
    if (!std::regex_match(line, m, pattern)) continue;
    const std::string text = m[1];
    bool word = false;
    for (unsigned char ch : text) word = word || ch >= 0x80 || std::isalpha(ch);
    if (word && text.find(' ') == std::string::npos && text.find('\\') == std::string::npos) out.push_back(text);
  }
  return out;
}

void checkSheetSize(const fs::path& pdf) {
  int status = -1;
  const std::string info = run("pdfinfo '" + pdf.string() + "'", &status);
  ASSERT_EQ(status, 0) << "pdfinfo (poppler-utils) must be installed\n" << info;
  EXPECT_TRUE(std::regex_search(info, std::regex("Pages:\\s+1\n"))) << info;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(info, m, std::regex("Page size:\\s+([0-9.]+) x ([0-9.]+) pts"))) << info;
  // The page area is wider than tall: landscape A4.
  EXPECT_NEAR(std::stod(m[1]), 841.89, 1.0) << info;
  EXPECT_NEAR(std::stod(m[2]), 595.28, 1.0) << info;
}

TEST_F(PrintE2E, BoardAndChartPrintToOneSheetOfA4AsOnScreenAndBlackOnWhite) {
  auto sim = startSimulator();
  const fs::path out = dir / "pdf";
  const std::string printed = runTerminal(
      "wait-connected 30\nsleep 4000\ndump\nprint-pdf " + (out / "board.pdf").string() +
      "\nkey Down\nkey Enter\nsleep 1500\ndump\nprint-pdf " + (out / "chart.pdf").string() +
      "\ncommand 36420\nprint-pdf " + (out / "chart-paper.pdf").string() + "\nquit 0\n");
  const auto all = dumps(printed);
  ASSERT_EQ(all.size(), 2u) << printed;
  for (const char* name : {"board.pdf", "chart.pdf", "chart-paper.pdf"}) {
    EXPECT_NE(printed.find("print-pdf " + (out / name).string()), std::string::npos) << printed;
    ASSERT_TRUE(fs::exists(out / name)) << name;
    checkSheetSize(out / name);
    if (std::getenv("QZ_E2E_SHOTS")) fs::copy_file(out / name, shots / name, fs::copy_options::overwrite_existing);
  }

  // The texts: the header line (title and time) and what the page drew.
  const std::regex time("20[0-9]{2}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}");
  const std::string pages[] = {"board.pdf", "chart.pdf"};
  for (size_t i = 0; i < 2; ++i) {
    const std::string text = run("pdftotext '" + (out / pages[i]).string() + "' -");
    const std::string title = lineStarting(all[i], "page ").substr(5);
    ASSERT_FALSE(title.empty()) << printed;
    EXPECT_NE(text.find(title), std::string::npos) << title << "\n" << text;
    EXPECT_TRUE(std::regex_search(text, time)) << text;
    const auto words = drawnWords(all[i]);
    ASSERT_GE(words.size(), 5u) << printed;
    int found = 0;
    for (size_t w = 0; w < 5; ++w) found += text.find(words[w]) != std::string::npos;
    EXPECT_GE(found, 4) << pages[i] << "\n" << text;
  }

  // The header line alone (the top 45 points of the sheet hold nothing else): the page's title,
  // for the chart the contract by its exchange id, as the chart itself names it, and the time.
  {
    // The chart's title row: "橡胶2704 ru2704  日线".
    std::string id;
    const std::regex title("^[0-9]+ [0-9]+ #[0-9A-Fa-f]{6} \\S+ ([a-zA-Z]{1,2}[0-9]{3,4}) ");
    for (const std::string& line : all[1]) {
      std::smatch m;
      if (id.empty() && std::regex_search(line, m, title)) id = m[1];
    }
    ASSERT_FALSE(id.empty()) << printed;
    auto header = [&](const char* name) {
      return run("pdftotext -layout -x 0 -y 0 -W 842 -H 45 '" + (out / name).string() + "' -");
    };
    const std::string chartTitle = lineStarting(all[1], "page ").substr(5);
    EXPECT_TRUE(std::regex_search(header("chart.pdf"), std::regex("^" + chartTitle + "\\s+" + id + "\\s+20[0-9]{2}-")))
        << header("chart.pdf");
    const std::string boardTitle = lineStarting(all[0], "page ").substr(5);
    EXPECT_TRUE(std::regex_search(header("board.pdf"), std::regex("^" + boardTitle + "\\s+20[0-9]{2}-[0-9]{2}-[0-9]{2} ")))
        << header("board.pdf");
  }

  // The lines and colours: the board and the chart as on screen are dark pages with their texts
  // and lines on them, the chart's candles red and green; black on white leaves no dark
  // background and keeps red and green.
  const Counts board = countPage(render(out / "board.pdf", 40));
  EXPECT_GT(board.dark, board.total / 2);
  EXPECT_GT(board.bright, 500);
  const Counts chart = countPage(render(out / "chart.pdf", 40));
  EXPECT_GT(chart.dark, chart.total / 2);
  EXPECT_GT(chart.red, 20);
  EXPECT_GT(chart.green, 20);
  const Counts paper = countPage(render(out / "chart-paper.pdf", 40));
  ASSERT_GT(paper.total, 0);
  EXPECT_LT(paper.dark, paper.total / 20) << paper.dark << " of " << paper.total;
  EXPECT_GT(paper.red, 20);
  EXPECT_GT(paper.green, 20);
}

}  // namespace
}  // namespace qz
