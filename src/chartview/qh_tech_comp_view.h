#pragma once
// The multi-contract (arbitrage) chart ("多合约分析", page type 0x8065): the legs A and B as one
// virtual instrument C, their ratio ("比价") or spread ("差价"), in the technical chart (chart
// kind 6) whose formulas may also read the aligned legs ("A.", "B."). Each leg keeps its own
// series, day file and request state (the leg requests 0x4908 / 0xC908); after every answer, once
// neither leg waits for one, C is paired again from both. Quotes of either leg update its last
// bar and C with it. F5 switches between ratio and spread.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "chart/kline_history.h"
#include "chart/multi_contract_series.h"
#include "chartview/multi_contract_setup.h"
#include "chartview/tech_analisys_page_view.h"

namespace qz {

inline constexpr const char* kMultiContractLayoutError = "TorCQhTechCompTu Error, Pos102!";

class CQhTechCompView : public CTechAnalisysPageView {
 public:
  static constexpr uint16_t kPageType = 0x8065;

  CQhTechCompView(MessageLoop& loop, const PageRequest& request, PageEnvironment environment, ChartServices services,
                  const MultiContractSetup& setup);
  ~CQhTechCompView() override;

  std::string title() const override;
  void RequestData() override;
  bool OnQuoteEvent(const std::string& packet) override;
  void OnQuotePushed() override;
  bool onKeyDown(uint32_t key, uint32_t modifiers) override;
  // Periods the chart does not offer are taken here and do nothing (not the frame's tick or
  // minute chart either).
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;
  // A screen file keeps the setup record (legs, mode, period, layout) and reopens the chart with
  // it; bytes that are no record leave the page as it is.
  std::string screenSettings() const override;
  void restoreScreenSettings(std::string_view settings) override;

  const MultiContractSetup& setup() const { return m_setup; }
  const MultiContractSeries& series() const { return m_series; }
  // Whether both legs were found (a leg that cannot be found leaves the view empty).
  bool legsResolved() const { return m_legs[0].instrument && m_legs[1].instrument; }
  KLineHistory& leg(int i) { return *m_legs[static_cast<size_t>(i)].history; }
  // F5: ratio <-> spread, coefficients chosen again.
  void switchMode();
  std::string compTitle() const;

 protected:
  void requestBars(int bars, bool older) override;
  void takeBars(int firstChanged) override;

 private:
  struct Leg {
    std::unique_ptr<KLineHistory> history;
    std::optional<KLineInstrument> instrument;
    std::string name;
    MultiContractLeg figures;
    uint16_t lastGeneration = 0;
  };
  // Takes a setup: the layout, the mode and period, the legs.
  void applySetup(const MultiContractSetup& setup);
  void resolveLegs();
  // The auxiliary legs' quotes for the formulas; true when one changed.
  bool takeAuxQuotes();
  // The chart's period changed (its menu or keys): both legs ask again, unless a continuous leg
  // forbids minutes.
  bool followPeriod();

  MultiContractSetup m_setup;
  std::array<Leg, 2> m_legs;
  struct AuxLeg {
    std::optional<KLineInstrument> instrument;
    MultiContractLeg figures;
    int32_t lastGeneration = -1;  // none taken yet
  };
  std::array<AuxLeg, 2> m_aux;  // D and E
  MultiContractSeries m_series;
  KLinePeriod m_legPeriod = KLinePeriod::Day;
};

}  // namespace qz
