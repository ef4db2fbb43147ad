#pragma once
// The local bar files under the data roots: where an instrument's file lies, and the two record
// layouts (securities: 40-byte records with a YYYYMMDD date; futures: bars whose time is stored
// without the market's day offset). The terminal never creates these folders or files; it reads
// the files that exist and writes into them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chart/kline_bar.h"
#include "chart/kline_period.h"
#include "market/code_records.h"

namespace qz {

class ProfileFile;

struct DataRoots {
  std::filesystem::path securities;  // "DataDir"
  std::filesystem::path futures;     // "QhDataDir"

  // Bit 1: the securities root exists, bit 2: the futures root exists.
  uint8_t existing() const;
  // Long history is used when either root exists.
  bool longHistoryEnabled() const { return existing() != 0; }
  // "DataDir" of section "System" and "QhDataDir" (default: "DataDir"); a value beginning with
  // ".\" is taken relative to the program directory.
  static DataRoots fromProfile(const ProfileFile& profile, const std::filesystem::path& programDir);
};

// A root of the profile's section "System": "" when unset; a relative value (with or without
// ".\") is taken from the program directory.
std::filesystem::path dataRootOf(const ProfileFile& profile, const char* key, const std::filesystem::path& programDir);

// The code part of a file name: the key's code characters (at most six); for futures variety
// members rewritten: a continuous series k != 0 ends in "A0" and the character 47 + k; a contract
// gets "1" as fourth character when that is odd and the prefix is "322", "282", "186" or "741",
// "0" otherwise.
std::string fileCodeOf(const CodeKey& key, uint8_t marketFlags, int series);

// root/data/<market>/<period>/<code><ext>; nullopt for a period without files, a market without a
// root, or a code that would leave its folder.
std::optional<std::filesystem::path> barFilePath(const DataRoots& roots, const CodeKey& key, uint8_t marketFlags,
                                                 int series, KLinePeriod period);

// Record sizes of the day files.
constexpr size_t kSecuritiesDayRecordSize = sizeof(DayFileRecord);
constexpr size_t kFuturesDayRecordSize = sizeof(KLineBar);
inline size_t dayRecordSize(bool futures) { return futures ? kFuturesDayRecordSize : kSecuritiesDayRecordSize; }

// Record conversions.
KLineBar barOfDayRecord(const DayFileRecord& r, int64_t now);
DayFileRecord dayRecordOfBar(const KLineBar& b);
// The bytes of bars as a day file holds them.
std::string dayFileBytes(const KLineBar* bars, size_t count, bool futures, int32_t dayOffset);
// Bars of day-file bytes (whole records only).
std::vector<KLineBar> barsOfDayFile(std::string_view bytes, bool futures, int32_t dayOffset, int64_t now);
// The same appended to `out` (which the caller may have given its final room).
void appendBarsOfDayFile(std::string_view bytes, bool futures, int32_t dayOffset, int64_t now,
                         std::vector<KLineBar>& out);

}  // namespace qz
