// qzformula: the formula language from the command line.
//   qzformula compile [--dump] [--out BLOCK] [--type N] [--param NAME=DEFAULT]... FILE|-
//   qzformula run (--source TEXT | --file F | --name NAME) --bars FILE [--divisor D] [--capital X] [--param K=V]... [--type T]
//     FILE: CSV (time,open,high,low,close,volume[,extra]) or a local day file (either layout)
//   qzformula import FILE [--system] [--replace] | export NAME|--all | list
//   run, import, export and list take [--home DIR], before or after the command
// Exit 0 on success, 1 when a formula fails (compile report printed), 2 for bad usage or bad CSV.
#include "former/compile_report.h"
#include "former/former_code.h"
#include "former/former_dump.h"
#include "former/former_interpreter.h"
#include "former/former_store.h"
#include "former/formula_parser.h"
#include "former/formula_source.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/china_time.h"
#include "platform/profile_file.h"
#include "chart/day_file.h"

#include <charconv>
#include <cstring>
#include <ctime>
#include <sstream>
#include <string_view>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

// Printed to stdout for --help and, after the message, to stderr on every usage error.
constexpr const char* kUsage =
    "usage: qzformula compile [--dump] [--out BLOCK] [--type N] [--param NAME=DEFAULT]... FILE|-\n"
    "  --type N       formula category code (default 30; 5, 6, 7 take leg prefixes A. to E.)\n"
    "  --param N=D    a parameter slot with its default value (up to six, in order)\n"
    "  --dump         print the compiled block's tables\n"
    "  --out BLOCK    write the compiled block (addresses at base 0) to the file BLOCK\n"
    "usage: qzformula [--home DIR] run (--source TEXT | --file F | --name NAME) --bars FILE [--divisor D]\n"
    "                 [--capital X] [--param K=V]... [--type T]\n"
    "  FILE: CSV with the header time,open,high,low,close,volume[,extra], or a local day file\n"
    "  (securities 40-byte or futures 28-byte records); prints time,<line names> per bar\n"
    "  --capital X    the instrument's capital in units of 10000 (FINANCE(7) is X x 10000;\n"
    "                 WINNER and COST need it; default 0: they give 0)\n"
    "  --name NAME    a formula of the store in DIR/former (--home, else $QZ_HOME, ...)\n"
    "usage: qzformula [--home DIR] import FILE [--system] [--replace] | export NAME|--all | list\n"
    "  --replace      a formula of the same name is replaced (else the block is refused)\n";

// Returns 2 so callers can write return usageError(...) and exit with the bad-usage status.
int usageError(const std::string& text) {
  std::cerr << "qzformula: " << text << "\n" << kUsage;
  return 2;
}

std::optional<long> parseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  // Anything after the digits makes the text invalid: "30" gives 30, "30x" gives nullopt.
  if (*end != '\0') return std::nullopt;
  return v;
}

// Order of precedence: --home, then $QZ_HOME, then $XDG_DATA_HOME/qzterm, then
// $HOME/.local/share/qzterm, and ./.local/share/qzterm when HOME is unset.
std::filesystem::path homeDir(const std::string& given) {
  if (!given.empty()) return given;
  if (const char* env = std::getenv("QZ_HOME"); env && *env) return env;
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "qzterm";
  const char* home = std::getenv("HOME");
  return std::filesystem::path(home ? home : ".") / ".local/share/qzterm";
}

// nullopt when qzterm.ini has no SysTechObjCnt, and that nullopt is passed on to FormerStore::load
// unchanged.
std::optional<int> systemCount(const std::filesystem::path& home) {
  qz::ProfileFile profile(home / "qzterm.ini");
  if (!profile.hasKey("System", "SysTechObjCnt")) return std::nullopt;
  return profile.getInt("System", "SysTechObjCnt");
}

// Reads "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" (China time).
std::optional<int64_t> parseTime(const std::string& text) {
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, se = 0;
  char tail = 0;
  const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &se, &tail);
  // 3 fields is a date, 5 adds hours and minutes, 6 adds seconds; 7 means text followed the
  // seconds and is refused.
  if (!(n == 3 || n == 5 || n == 6)) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59 || h < 0 || mi < 0 || se < 0) return std::nullopt;
  // A date alone must be exactly 10 bytes, so "2024-01-02x" fails even though sscanf matched three
  // fields.
  if (n == 3 && text.size() != 10) return std::nullopt;
  return qz::fromChinaTime(y, mo, d, h, mi, se);
}

// Splits on every comma, then trims spaces at both ends and a trailing CR: "a, b\r" gives "a" and
// "b". An empty line gives one empty field.
std::vector<std::string> splitCsv(const std::string& line) {
  std::vector<std::string> out;
  size_t at = 0;
  while (true) {
    const size_t comma = line.find(',', at);
    out.push_back(line.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
    if (comma == std::string::npos) break;
    at = comma + 1;
  }
  for (std::string& f : out) {
    while (!f.empty() && (f.back() == '\r' || f.back() == ' ')) f.pop_back();
    while (!f.empty() && f.front() == ' ') f.erase(f.begin());
  }
  return out;
}

std::optional<int32_t> scaled(const std::string& text, double factor) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  // Rounds after scaling, e.g. "12.34" with factor 100 gives 1234; results outside int32 give
  // nullopt instead of overflowing.
  const double s = std::round(v * factor);
  if (s > 2147483647.0 || s < -2147483648.0) return std::nullopt;
  return static_cast<int32_t>(s);
}

// The shortest text that reads back as the same float; empty for "invalid".
std::string floatText(float v) {
  // Invalid values print as an empty CSV field.
  if (v == qz::kFormerInvalid) return {};
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof(buf), v);
  return std::string(buf, r.ptr);
}

// A CSV bar file starts with its header (after an optional UTF-8 byte-order mark).
bool looksLikeCsv(std::string_view bytes) {
  // The byte-order mark is skipped here and again in readCsvBars.
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  return bytes.substr(0, 5) == "time,";
}

// Returns 0 on success or 2 at the first bad line, after printing the file name and line number to
// stderr; bars and times grow together, one entry per data line.
int readCsvBars(const std::string& bytes, const std::string& barsPath, double divisor, qz::FormerBars& bars,
                std::vector<std::string>& times) {
  std::istringstream in(bytes.substr(bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0));
  std::string line;
  int lineNo = 0;
  bool headerSeen = false;
  while (std::getline(in, line)) {
    ++lineNo;
    const std::vector<std::string> f = splitCsv(line);
    // Blank lines are skipped anywhere, including before the header.
    if (f.size() == 1 && f[0].empty()) continue;
    if (!headerSeen) {
      const std::vector<std::string> want{"time", "open", "high", "low", "close", "volume"};
      // The header names are compared exactly and case-sensitively; a seventh column may have any
      // name.
      if (f.size() < 6 || f.size() > 7 || !std::equal(want.begin(), want.end(), f.begin())) {
        std::cerr << barsPath << ":" << lineNo << ": the header must be time,open,high,low,close,volume[,extra]\n";
        return 2;
      }
      headerSeen = true;
      continue;
    }
    const std::optional<int64_t> t = f.empty() ? std::nullopt : parseTime(f[0]);
    std::optional<int32_t> v[6];
    // Every data line needs a readable time and 6 or 7 fields, whatever the header's width.
    bool ok = t.has_value() && (f.size() == 6 || f.size() == 7);
    for (size_t k = 1; ok && k < f.size(); ++k) {
      // Columns 1 to 4 (open, high, low, close) are scaled by the divisor; volume and extra are
      // kept as whole numbers.
      v[k - 1] = scaled(f[k], k <= 4 ? divisor : 1.0);
      ok = v[k - 1].has_value();
    }
    if (!ok) {
      std::cerr << barsPath << ":" << lineNo << ": bad bar line\n";
      return 2;
    }
    // Lines without the extra column store 0 there.
    bars.push(*t, *v[0], *v[1], *v[2], *v[3], *v[4], f.size() == 7 ? *v[5] : 0);
    times.push_back(f[0]);
  }
  if (!headerSeen) {
    std::cerr << barsPath << ":1: no header\n";
    return 2;
  }
  return 0;
}

// The time column of a bar from a day file: the date, with the time of day when it has one.
std::string barTimeText(int64_t time) {
  // A bar at exactly midnight is printed as a date alone.
  const qz::ChinaDateTime t = qz::toChinaTime(time);
  char buf[32];
  if (t.hour == 0 && t.minute == 0 && t.second == 0)
    std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d", t.year, t.month, t.day);
  else
    std::snprintf(buf, sizeof(buf), "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
  return buf;
}

// A securities day file holds 40-byte records whose first field is a YYYYMMDD date; a futures
// day file holds 28-byte bar records whose first field is a time in seconds.
int readDayFileBars(const std::string& bytes, const std::string& barsPath, qz::FormerBars& bars,
                    std::vector<std::string>& times) {
  using namespace qz;
  int32_t first = 0;
  // The first four bytes are read in the machine's own byte order.
  if (bytes.size() >= 4) std::memcpy(&first, bytes.data(), 4);
  bool futures;
  // The securities layout is tried first, because a length can fit both: 280 bytes is 7 records of
  // 40 and 10 of 28, and a valid date number in the first field decides.
  if (!bytes.empty() && bytes.size() % kSecuritiesDayRecordSize == 0 && isValidDateNumber(first))
    futures = false;
  else if (!bytes.empty() && bytes.size() % kFuturesDayRecordSize == 0)
    futures = true;
  else {
    std::cerr << barsPath << ":1: neither a CSV file with the header time,open,high,low,close,volume[,extra] "
                 "nor a day file of whole records\n";
    return 2;
  }
  const int64_t now = static_cast<int64_t>(std::time(nullptr));
  for (const KLineBar& b : barsOfDayFile(bytes, futures, 0, now)) {
    bars.push(b.time, b.open, b.high, b.low, b.close, b.volume, b.extra);
    times.push_back(barTimeText(b.time));
  }
  return 0;
}

// Compiles or loads the formula, reads the bars, evaluates every bar and prints a CSV table;
// returns 0, 1 for formula failures and 2 for usage or input errors.
int runCommand(const std::vector<std::string>& args) {
  using namespace qz;
  std::string source, file, name, barsPath, home;
  // The default divisor of 100 turns a CSV price of 12.34 into 1234.
  double divisor = 100, capital = 0;
  int type = 30;
  std::vector<std::pair<std::string, float>> params;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    if (a == "--source" && more) source = args[++i];
    else if (a == "--file" && more) file = args[++i];
    else if (a == "--name" && more) name = args[++i];
    else if (a == "--bars" && more) barsPath = args[++i];
    else if (a == "--home" && more) home = args[++i];
    else if (a == "--divisor" && more) {
      // The text is not checked after the number, but a non-number reads as 0 and falls outside
      // 1..65535.
      divisor = std::strtod(args[++i].c_str(), nullptr);
      if (!(divisor >= 1 && divisor <= 65535)) return usageError("--divisor needs 1..65535");
    } else if (a == "--capital" && more) {
      char* end = nullptr;
      capital = std::strtod(args[++i].c_str(), &end);
      // The upper bound keeps capital × 10000 finite and bounded.
      if (*end != '\0' || !(capital >= 0 && capital < 1e12)) return usageError("--capital needs a number 0 or more");
    } else if (a == "--type" && more) {
      const std::optional<long> n = parseNumber(args[++i]);
      if (!n || *n < 0 || *n > 255) return usageError("--type needs a number 0..255");
      type = static_cast<int>(*n);
    } else if (a == "--param" && more) {
      const std::string spec = args[++i];
      const size_t eq = spec.find('=');
      char* end = nullptr;
      if (eq == 0 || eq == std::string::npos) return usageError("--param needs K=V");
      const float v = std::strtof(spec.c_str() + eq + 1, &end);
      if (*end != '\0') return usageError("bad --param " + spec);
      // Names become GBK so they compare with parameter names stored in the compiled block.
      params.emplace_back(utf8ToGbk(spec.substr(0, eq)), v);
    } else {
      return usageError("unexpected argument " + a);
    }
  }
  // Summing the bools counts how many formula sources were given; exactly one is allowed.
  if ((!source.empty()) + (!file.empty()) + (!name.empty()) != 1) return usageError("give one of --source, --file, --name");
  if (barsPath.empty()) return usageError("--bars is required");

  FormerCode code;
  std::string formulaName = "FORMULA";
  if (!name.empty()) {
    FormerStore store(homeDir(home) / "former");
    const FormerStoreResult loaded = store.load(systemCount(homeDir(home)));
    if (!loaded.ok) {
      std::cerr << "qzformula: " << loaded.message << "\n";
      return 1;
    }
    const int index = store.find(utf8ToGbk(name));
    if (index < 0) {
      std::cerr << "qzformula: no formula " << name << "\n";
      return 1;
    }
    // A copy, so parameter changes below do not touch the store.
    code = *store.code(static_cast<size_t>(index));
    formulaName = utf8ToGbk(name);
    std::array<FormerParam, 6> slots = code.params();
    // Every slot whose name matches gets the new value; a name that matches none is a usage error.
    for (const auto& [k, v] : params) {
      bool found = false;
      for (size_t s = 0; s < 6; ++s)
        if (slots[s].nameView() == k) {
          slots[s].value = v;
          code.setParam(static_cast<int>(s), slots[s]);
          found = true;
        }
      if (!found) return usageError("the formula has no parameter " + gbkToUtf8(k));
    }
  } else {
    std::string text = source;
    if (!file.empty()) {
      const std::optional<std::string> read = readWholeFile(file);
      if (!read) {
        std::cerr << "qzformula: cannot read " << file << "\n";
        return 2;
      }
      text = *read;
    }
    // Parameters fill slots 0, 1, ... in command-line order, with minimum, maximum, default and
    // value all equal to the given value.
    int slot = 0;
    for (const auto& [k, v] : params) {
      if (slot >= 6 || k.size() > 9) return usageError("at most six parameters, names up to 9 bytes");
      FormerParam p = FormerParam::freeSlot();
      setFixedField(p.name, sizeof(p.name), k, false);
      p.minimum = p.maximum = p.defaultValue = p.value = v;
      code.setParam(slot++, p);
    }
    CompileReport report;
    // The source goes through the same GBK/UTF-8 detection as compile, and --type reaches the
    // compiler as a byte.
    if (!compileFormula(code, decodeFormulaSource(text).gbk, report, static_cast<uint8_t>(type))) {
      for (const CompileReport::Entry& e : report.entries()) {
        std::string line = CompileReport::formatLine(e);
        // Each report line ends in two bytes that are dropped so std::cout supplies the newline.
        line.resize(line.size() - 2);
        std::cout << line << "\n";
      }
      if (report.empty()) std::cout << "compile failed\n";
      return 1;
    }
  }

  // The bars: a CSV file, or a local day file of either layout.
  const std::optional<std::string> barBytes = readWholeFile(barsPath);
  if (!barBytes) {
    std::cerr << "qzformula: cannot read " << barsPath << "\n";
    return 2;
  }
  FormerBars bars;
  // The earlier check keeps the divisor in 1..65535, so it fits in uint16_t.
  bars.priceDivisor = static_cast<uint16_t>(divisor);
  std::vector<std::string> times;
  // Anything that does not start with the CSV header is read as a day file, which reports its own
  // error when its length matches neither layout.
  const int barsStatus = looksLikeCsv(*barBytes) ? readCsvBars(*barBytes, barsPath, divisor, bars, times)
                                                 : readDayFileBars(*barBytes, barsPath, bars, times);
  if (barsStatus != 0) return barsStatus;

  FormerInterpreter interp;
  // No palette here: colour slots simply count from position 0.
  FormerColourSetup colours;
  colours.firstPosition = 0;
  if (!interp.prepare(code, formulaName, colours)) {
    std::cerr << "qzformula: the block cannot be evaluated\n";
    return 1;
  }
  // Hidden outputs get neither a header column nor values.
  std::vector<size_t> visible;
  for (size_t i = 0; i < interp.outputs().size(); ++i)
    if (!(interp.outputs()[i].kind & kOutHidden)) visible.push_back(i);
  std::cout << "time";
  for (size_t k = 0; k < visible.size(); ++k) {
    const std::string& n = interp.outputs()[visible[k]].name;
    // An unnamed output is headed "#k", where k counts visible columns from 1.
    std::cout << "," << (n.empty() ? "#" + std::to_string(k + 1) : gbkToUtf8(n));
  }
  std::cout << "\n";
  // With no bars only the header is printed.
  if (bars.size() == 0) return 0;
  FormerInput input;
  // The bars go in the first leg; capital feeds FINANCE(7), WINNER and COST.
  input.legs[0] = &bars;
  input.capital = capital;
  // One pass over all bars, from index 0 to the end.
  interp.calculate(input, 0, bars.size());
  for (size_t i = 0; i < bars.size(); ++i) {
    std::cout << times[i];
    for (size_t o : visible) {
      std::cout << ",";
      if (interp.outputs()[o].kind & kOutDrawing) {
        const FormerDrawRecord& r = interp.records(o)[i];
        // A drawing output prints a price only on bars whose low four flag bits are set; other
        // bars leave the field empty.
        if (r.flag & 0x0F) std::cout << floatText(r.price());
      } else {
        std::cout << floatText(interp.values(o)[i]);
      }
    }
    std::cout << "\n";
  }
  return 0;
}

// Handles import, export and list against DIR/former; args[0] is the command.
int storeCommand(const std::vector<std::string>& args) {
  using namespace qz;
  std::string home, target;
  bool system = false, replace = false;
  for (size_t i = 1; i < args.size(); ++i) {
    // --replace counts only for import; for other commands it falls through as the target. The
    // first bare argument is the target, and any second one is an error.
    if (args[i] == "--home" && i + 1 < args.size()) home = args[++i];
    else if (args[i] == "--system") system = true;
    else if (args[i] == "--replace" && args[0] == "import") replace = true;
    else if (target.empty()) target = args[i];
    else return usageError("unexpected argument " + args[i]);
  }
  const std::filesystem::path dir = homeDir(home);
  FormerStore store(dir / "former");
  if (args[0] == "import") {
    if (target.empty()) return usageError("import needs a FILE");
    const std::optional<std::string> text = readWholeFile(target);
    if (!text) {
      std::cerr << "qzformula: cannot read " << target << "\n";
      return 2;
    }
    // Import creates an empty store when there is no index file yet.
    if (!std::filesystem::exists(dir / "former" / "former.idx") && !store.createEmpty()) {
      std::cerr << "qzformula: cannot create " << (dir / "former").string() << "\n";
      return 1;
    }
    std::error_code ec;
    // An existing but empty index is not loaded; file_size reports errors through ec, so a failed
    // size check also skips loading.
    if (std::filesystem::file_size(dir / "former" / "former.idx", ec) > 0 && !ec) store.load(systemCount(dir));
    // Without --replace a block never overwrites a formula of the same name. A system formula is
    // not replaced at all: a recompiled one lives only until the program ends, here at once.
    bool refusedSystem = false;
    // Called for each name that is already taken when --replace is given; returning false refuses
    // that block.
    const auto replaceUser = [&](std::string_view nameGbk) {
      const int index = store.find(nameGbk);
      if (index >= 0 && store.isSystem(static_cast<size_t>(index))) {
        std::cout << gbkToUtf8(nameGbk) << ": 系统公式不能覆盖!\n";
        refusedSystem = true;
        return false;
      }
      return true;
    };
    // An empty std::function is passed without --replace, so the store's own rule refuses any name
    // already taken.
    const FormerStore::ImportResult r =
        store.importText(*text, replace ? std::function<bool(std::string_view)>(replaceUser) : std::function<bool(std::string_view)>());
    for (const std::string& m : r.messages) std::cout << m << "\n";
    // With --system, every formula now in the store, old and new, is counted as a system formula.
    if (system) {
      ProfileFile profile(dir / "qzterm.ini");
      profile.setInt("System", "SysTechObjCnt", static_cast<int>(store.count()));
      profile.save();
    }
    // Success needs no store error, exactly one message and no refused system formula.
    return r.err == 0 && r.messages.size() == 1 && !refusedSystem ? 0 : 1;
  }
  // export and list need an existing store; a load failure exits with 1.
  const FormerStoreResult loaded = store.load(systemCount(dir));
  if (!loaded.ok) {
    std::cerr << "qzformula: " << loaded.message << "\n";
    return 1;
  }
  if (args[0] == "list") {
    for (size_t i = 0; i < store.count(); ++i) {
      const FormerIndexEntry& e = store.entry(i);
      // Columns: index, name, type code and description in UTF-8, plus "system" for the first
      // systemCount() entries.
      std::cout << i << "\t" << gbkToUtf8(e.nameView()) << "\t" << static_cast<int>(e.type) << "\t"
                << gbkToUtf8(e.descriptionView()) << (static_cast<int>(i) < store.systemCount() ? "\tsystem" : "") << "\n";
    }
    return 0;
  }
  if (target.empty()) return usageError("export needs NAME or --all");
  if (target == "--all") {
    // Every formula's export text is printed one after another, in store order.
    for (size_t i = 0; i < store.count(); ++i) std::cout << store.exportText(i);
    return 0;
  }
  const int index = store.find(utf8ToGbk(target));
  if (index < 0) {
    std::cerr << "qzformula: no formula " << target << "\n";
    return 1;
  }
  std::cout << store.exportText(static_cast<size_t>(index));
  return 0;
}

}  // namespace

// Dispatches on the first argument: run, import, export and list go to their own functions, and
// compile is handled inline below.
int main(int argc, char** argv) {
  using namespace qz;
  std::vector<std::string> args(argv + 1, argv + argc);
  // "--home DIR" may come before the command, as the usage shows: the commands read it after.
  if (args.size() >= 3 && args[0] == "--home") {
    // "--home D run ..." becomes "run --home D ...", so each command finds --home among its own
    // options.
    std::vector<std::string> moved{args[2], args[0], args[1]};
    moved.insert(moved.end(), args.begin() + 3, args.end());
    args = std::move(moved);
  } else if (!args.empty() && args[0] == "--home") {
    return usageError("--home needs a directory and a command");
  }
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsage;
    // No arguments is a usage error (2); an explicit --help or -h succeeds (0).
    return args.empty() ? 2 : 0;
  }
  if (args[0] == "run") return runCommand(args);
  if (args[0] == "import" || args[0] == "export" || args[0] == "list") return storeCommand(args);
  if (args[0] != "compile") return usageError("unknown command " + args[0]);

  bool dump = false;
  std::string outPath;
  int type = 30;
  std::string path;
  FormerCode code;
  int slots = 0;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--dump") {
      dump = true;
    } else if (a == "--out" && i + 1 < args.size()) {
      outPath = args[++i];
    } else if (a == "--type" && i + 1 < args.size()) {
      const std::optional<long> n = parseNumber(args[++i]);
      if (!n || *n < 0 || *n > 255) return usageError("--type needs a number 0..255");
      type = static_cast<int>(*n);
    } else if (a == "--param" && i + 1 < args.size()) {
      const std::string spec = args[++i];
      const size_t eq = spec.find('=');
      // A seventh --param, or a spec without a name or without '=', is refused before any parsing.
      if (slots >= 6 || eq == 0 || eq == std::string::npos) return usageError("--param needs NAME=DEFAULT, at most six");
      const std::string name = utf8ToGbk(spec.substr(0, eq));
      char* end = nullptr;
      const float value = std::strtof(spec.c_str() + eq + 1, &end);
      // The name limit counts GBK bytes after conversion, and the value must be the whole text
      // after '='.
      if (*end != '\0' || name.size() > 9) return usageError("bad --param " + spec);
      FormerParam p = FormerParam::freeSlot();
      setFixedField(p.name, sizeof(p.name), name, false);
      p.minimum = value;
      p.maximum = value;
      p.defaultValue = value;
      p.value = value;
      code.setParam(slots++, p);
    } else if (path.empty() && (a == "-" || a.empty() || a[0] != '-')) {
      path = a;
    } else {
      return usageError("unexpected argument " + a);
    }
  }
  if (path.empty()) return usageError("no source file given");

  std::string bytes;
  if (path == "-") {
    bytes.assign(std::istreambuf_iterator<char>(std::cin), std::istreambuf_iterator<char>());
  } else {
    const std::optional<std::string> read = readWholeFile(path);
    if (!read) {
      std::cerr << "qzformula: cannot read " << path << "\n";
      return 1;
    }
    bytes = *read;
  }
  // The GBK text goes to the compiler; the detected encoding is only reported with --dump.
  const FormulaSource source = decodeFormulaSource(bytes);

  CompileReport report;
  // The report is printed whether or not compilation succeeded, so warnings appear on success too.
  const bool ok = compileFormula(code, source.gbk, report, static_cast<uint8_t>(type));
  for (const CompileReport::Entry& e : report.entries()) {
    std::string line = CompileReport::formatLine(e);
    line.resize(line.size() - 2);  // the report's CRLF becomes the terminal's newline
    std::cout << line << "\n";
  }
  if (!ok) {
    std::cout << "compile failed\n";
    return 1;
  }
  std::cout << "block size: " << code.size() << " bytes\n";
  // The block is written only after a successful compile; a write failure exits with 1.
  if (!outPath.empty() && !writeFileAtomic(outPath, code.bytes())) {
    std::cerr << "qzformula: cannot write " << outPath << "\n";
    return 1;
  }
  if (dump) {
    // States which source encoding was detected before printing the block's tables.
    std::cout << "source: " << (source.encoding == SourceEncoding::Utf8 ? "UTF-8 (converted to GBK)" : "GBK") << "\n";
    std::cout << dumpFormerCode(code);
  }
  return 0;
}
