#pragma once
// The tree walk exactly as the interpreter's rules define it: Evaluate(node, bar) and
// Argument(call, k, bar) on demand, window functions rescanning their window at every bar and
// per-call-site caches for the recursive ones. It is slow (windows cost O(N) per bar) and serves
// as the reference the column interpreter is checked against.
#include "former/former_bars.h"
#include "former/former_program.h"
#include "former/former_series.h"

#include <array>
#include <map>
#include <vector>

namespace qz {

class FormerLiteralEvaluator {
public:
  bool prepare(const FormerCode& code, const std::array<float, 6>& params);
  // Fills every buffer for bars end..last-1.
  size_t calculate(const FormerInput& input, size_t end, size_t last);

  const FormerProgram& program() const { return m_program; }
  // One buffer per output descriptor (drawing lines are left empty).
  const std::vector<std::vector<float>>& buffers() const { return m_buffers; }
  FormerDiagnostics& diagnostics() { return m_diag; }

  double evaluate(int node, size_t a);
  double argument(int callNode, size_t k, size_t a);

private:
  struct Cache {
    std::vector<double> values;
    size_t final = 0;
    bool whole = false;  // series computed once per calculation (SAR, ZIG, COST)
    FormerZigzag zig;
  };
  double statementValue(int statement, size_t a);
  double call(int node, size_t a);
  double windowed(const FormerProgramNode& n, int node, size_t a);
  Cache& cache(const FormerProgramNode& n) { return m_caches[static_cast<size_t>(n.callSlot)]; }

  FormerProgram m_program;
  FormerDiagnostics m_diag;
  std::vector<std::vector<float>> m_buffers;
  std::vector<Cache> m_caches;
  const FormerInput* m_input = nullptr;
  size_t m_last = 0;
};

}  // namespace qz
