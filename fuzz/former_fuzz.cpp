// Fuzz target for the formula compiler and the compiled-block loader.
//
// The first input byte picks the path: even bytes compile the rest as formula source (bits 1-3
// choose an ordinary or an arbitrage formula type), odd bytes load the rest as a compiled block.
// Besides crashes and sanitizer reports it checks two promises: every block the compiler writes
// passes the loader's checks, also after relocation, and a block the loader accepts can be
// relocated and listed.
#include "former/compile_report.h"
#include "former/former_code.h"
#include "former/former_dump.h"
#include "former/formula_parser.h"
#include "platform/diag_log.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

qz::FormerCode withParams() {
  qz::FormerCode code;
  const char* names[] = {"N", "M", "P1"};
  for (int i = 0; i < 3; ++i) {
    qz::FormerParam p = qz::FormerParam::freeSlot();
    std::memcpy(p.name, names[i], std::strlen(names[i]));
    p.defaultValue = p.value = 5;
    code.setParam(i, p);
  }
  return code;
}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Rejected blocks are logged; keep the log quiet and in memory only.
  static qz::DiagLog quiet;
  static qz::ScopedDiagLog scoped(quiet);
  if (size == 0) return 0;
  const uint8_t mode = data[0];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const uint32_t base = 0x10000u * mode;

  if ((mode & 1) == 0) {
    qz::FormerCode code = withParams();
    qz::CompileReport report;
    const uint8_t type = (mode & 0x0E) == 0 ? 5 : 30;
    if (qz::compileFormula(code, rest, report, type)) {
      require(qz::FormerCode::validate(code.bytes(), 0).empty());
      code.relocate(base);
      require(qz::FormerCode::validate(code.bytes(), base).empty());
      (void)qz::dumpFormerCode(code);
    } else {
      require(code.size() == qz::FormerCode::kHeaderSize);
    }
    (void)report.text();
    return 0;
  }

  std::optional<qz::FormerCode> code = qz::FormerCode::load(rest, 0);
  if (code) {
    code->relocate(base);
    require(qz::FormerCode::validate(code->bytes(), base).empty());
    (void)qz::dumpFormerCode(*code);
  }
  return 0;
}
