/*
 * Locates and converts the local day, week, month and minute bar files. DataRoots resolves the two
 * roots from the profile, and fileCodeOf and barFilePath turn an instrument and series into a file
 * below one of them. The record functions move bars between memory and the file layout. Securities
 * bars go through DayFileRecord with an integer date. Futures bars are stored as raw bars whose
 * time is shifted by the market's day offset on writing and shifted back on reading.
 */
#include "chart/day_file.h"

#include <cstring>

#include "platform/file_util.h"
#include "platform/profile_file.h"

namespace qz {

namespace fs = std::filesystem;

uint8_t DataRoots::existing() const {
  std::error_code ec;
  uint8_t flags = 0;
  // Errors go into ec, so a root that cannot be checked counts as absent.
  if (!securities.empty() && fs::is_directory(securities, ec)) flags |= 1;
  if (!futures.empty() && fs::is_directory(futures, ec)) flags |= 2;
  return flags;
}

namespace {
fs::path rootOf(std::string value, const fs::path& programDir) {
  if (value.empty()) return {};
  for (char& c : value) {
    // Backslashes become slashes first, so the profile's ".\" prefix is recognised as "./":
    // ".\data" yields programDir/"data".
    if (c == '\\') c = '/';
  }
  if (value.rfind("./", 0) == 0) return programDir / value.substr(2);
  // Any other relative root is also taken from the program directory, not from wherever the
  // terminal happened to be started.
  const fs::path p(value);
  return p.is_relative() ? programDir / p : p;
}
}  // namespace

DataRoots DataRoots::fromProfile(const ProfileFile& profile, const fs::path& programDir) {
  const std::string dataDir = profile.getString("System", "DataDir");
  DataRoots roots;
  roots.securities = rootOf(dataDir, programDir);
  // The raw DataDir text is the default and is resolved on its own, so both roots follow the same
  // rule.
  roots.futures = rootOf(profile.getString("System", "QhDataDir", dataDir), programDir);
  return roots;
}

fs::path dataRootOf(const ProfileFile& profile, const char* key, const fs::path& programDir) {
  return rootOf(profile.getString("System", key), programDir);
}

std::string fileCodeOf(const CodeKey& key, uint8_t marketFlags, int series) {
  std::string code(key.codeText());
  if (!key.isFutures() || (marketFlags & MarketFlags::kVarietyMember) == 0) return code;
  // Padding to six characters with NULs lets positions 3 to 5 be written for shorter codes; the
  // strnlen below cuts the result at the first NUL again.
  code.resize(6, '\0');
  if (series != 0) {
    code[3] = 'A';
    code[4] = '0';
    // Series 1 gives '0' and series 8 gives '7', so each series of a variety has its own file
    // name.
    code[5] = static_cast<char>(47 + series);
  } else {
    const std::string_view prefix(code.data(), 3);
    const bool oddKept = prefix == "322" || prefix == "282" || prefix == "186" || prefix == "741";
    const bool odd = code[3] >= '0' && code[3] <= '9' && ((code[3] - '0') % 2) == 1;
    // Code "322305" becomes "322105" and "322405" becomes "322005"; a non-digit fourth character
    // also becomes '0'.
    code[3] = oddKept && odd ? '1' : '0';
  }
  code.resize(::strnlen(code.data(), code.size()));
  return code;
}

std::optional<fs::path> barFilePath(const DataRoots& roots, const CodeKey& key, uint8_t marketFlags, int series,
                                    KLinePeriod period) {
  std::string_view periodDir, ext;
  if (isMinuteClass(period)) {
    periodDir = "min";
    ext = ".nmn";
  } else if (period == KLinePeriod::Day) {
    periodDir = "day";
    ext = ".day";
  } else if (period == KLinePeriod::Week) {
    periodDir = "week";
    ext = ".wek";
  } else if (period == KLinePeriod::Month) {
    periodDir = "month";
    ext = ".mnt";
  } else {
    return std::nullopt;
  }
  std::string marketDir;
  const uint8_t m = key.market;
  if (key.isFutures()) {
    // Futures markets below 0x40, markets 0x50 to 0x53, and all other futures markets each get
    // their own folder. A securities market of neither exchange nibble gets no market folder, and
    // its files lie directly below the period folder.
    marketDir = m < 0x40 ? "QhChn" : (m >= 0x50 && m <= 0x53) ? "Hk" : "Qh";
  } else if ((m >> 4) == 1) {
    marketDir = "shase";
  } else if ((m >> 4) == 2) {
    marketDir = "sznse";
  }
  const fs::path& root = key.isFutures() ? roots.futures : roots.securities;
  // An unset root means there is no file; it is not treated as a path relative to the working
  // directory.
  if (root.empty()) return std::nullopt;
  const std::string code = fileCodeOf(key, marketFlags, series);
  // The code came from the server: it must name one file inside the period folder.
  if (code.empty() || code.find_first_of("/\\") != std::string::npos || code == "." || code == "..") {
    return std::nullopt;
  }
  fs::path folder = root / "data";
  if (!marketDir.empty()) folder /= marketDir;
  folder /= std::string(periodDir);
  return safeJoin(folder, code + std::string(ext));
}

KLineBar barOfDayRecord(const DayFileRecord& r, int64_t now) {
  KLineBar b;
  b.time = static_cast<int32_t>(timeOfDateCode(r.date, now));
  b.open = r.open;
  b.high = r.high;
  b.low = r.low;
  b.close = r.close;
  b.volume = r.volume;
  b.extra = r.amount;
  return b;
}

DayFileRecord dayRecordOfBar(const KLineBar& b) {
  DayFileRecord r;
  r.date = dateCodeOfTime(b.time, true);
  r.open = b.open;
  r.high = b.high;
  r.low = b.low;
  r.close = b.close;
  r.amount = b.extra;
  r.volume = b.volume;
  return r;
}

std::string dayFileBytes(const KLineBar* bars, size_t count, bool futures, int32_t dayOffset) {
  std::string out;
  out.reserve(count * dayRecordSize(futures));
  for (size_t i = 0; i < count; ++i) {
    if (futures) {
      KLineBar b = bars[i];
      // The file stores times without the day offset, and appendBarsOfDayFile adds it back.
      b.time = static_cast<int32_t>(static_cast<int64_t>(b.time) - dayOffset);
      out.append(reinterpret_cast<const char*>(&b), sizeof b);
    } else {
      const DayFileRecord r = dayRecordOfBar(bars[i]);
      out.append(reinterpret_cast<const char*>(&r), sizeof r);
    }
  }
  return out;
}

std::vector<KLineBar> barsOfDayFile(std::string_view bytes, bool futures, int32_t dayOffset, int64_t now) {
  std::vector<KLineBar> bars;
  appendBarsOfDayFile(bytes, futures, dayOffset, now, bars);
  return bars;
}

void appendBarsOfDayFile(std::string_view bytes, bool futures, int32_t dayOffset, int64_t now,
                         std::vector<KLineBar>& out) {
  const size_t size = dayRecordSize(futures);
  // Only whole records count: 100 bytes of securities records give two bars, and the last 20 bytes
  // are ignored.
  const size_t count = bytes.size() / size;
  const size_t first = out.size();
  out.resize(first + count);
  KLineBar* bars = out.data() + first;
  if (futures) {
    // Futures records have the bar layout itself, so they are copied as one block before the
    // offset is added to each time.
    std::memcpy(static_cast<void*>(bars), bytes.data(), count * size);
    for (size_t i = 0; i < count; ++i) bars[i].time = static_cast<int32_t>(static_cast<int64_t>(bars[i].time) + dayOffset);
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    DayFileRecord r;
    std::memcpy(&r, bytes.data() + i * size, size);
    bars[i] = barOfDayRecord(r, now);
  }
}

}  // namespace qz
