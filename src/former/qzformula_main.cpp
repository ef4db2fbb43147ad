// qzformula: compiles formula sources from the command line.
//   qzformula compile [--dump] [--out BLOCK] [--type N] [--param NAME=DEFAULT]... FILE|-
// prints the compile report and the block size; exit 0 on success, 1 on failure, 2 for bad usage.
#include "former/compile_report.h"
#include "former/former_code.h"
#include "former/former_dump.h"
#include "former/formula_parser.h"
#include "former/formula_source.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"

#include <cstdlib>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr const char* kUsage =
    "usage: qzformula compile [--dump] [--out BLOCK] [--type N] [--param NAME=DEFAULT]... FILE|-\n"
    "  --type N       formula category code (default 30; 5, 6, 7 take leg prefixes A. to E.)\n"
    "  --param N=D    a parameter slot with its default value (up to six, in order)\n"
    "  --dump         print the compiled block's tables\n"
    "  --out BLOCK    write the compiled block (addresses at base 0) to the file BLOCK\n";

int usageError(const std::string& text) {
  std::cerr << "qzformula: " << text << "\n" << kUsage;
  return 2;
}

std::optional<long> parseNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  char* end = nullptr;
  const long v = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0') return std::nullopt;
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace qz;
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--help" || args[0] == "-h") {
    std::cout << kUsage;
    return args.empty() ? 2 : 0;
  }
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
      if (slots >= 6 || eq == 0 || eq == std::string::npos) return usageError("--param needs NAME=DEFAULT, at most six");
      const std::string name = utf8ToGbk(spec.substr(0, eq));
      char* end = nullptr;
      const float value = std::strtof(spec.c_str() + eq + 1, &end);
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
  const FormulaSource source = decodeFormulaSource(bytes);

  CompileReport report;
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
  if (!outPath.empty() && !writeFileAtomic(outPath, code.bytes())) {
    std::cerr << "qzformula: cannot write " << outPath << "\n";
    return 1;
  }
  if (dump) {
    std::cout << "source: " << (source.encoding == SourceEncoding::Utf8 ? "UTF-8 (converted to GBK)" : "GBK") << "\n";
    std::cout << dumpFormerCode(code);
  }
  return 0;
}
