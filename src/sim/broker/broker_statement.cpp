/*
 * Builds the statement text by appending formatted lines in a fixed order: header with account and
 * trading day, the funds summary, one line per fill with a count, then one line per position with
 * a count. Every variable line goes through the local formatter below.
 */
#include "sim/broker/broker_statement.h"

#include <cstdio>

namespace qz {

namespace {

// snprintf returns the length it wanted, so the copy is capped at 255 bytes: a 300-byte line keeps
// its first 255, and an encoding error (negative n) yields an empty string.
std::string format(const char* pattern, auto... values) {
  char line[256];
  const int n = std::snprintf(line, sizeof line, pattern, values...);
  return std::string(line, n < 0 ? 0 : std::min<size_t>(static_cast<size_t>(n), sizeof line - 1));
}

// Any direction other than buy prints as sell; likewise any hedge flag but hedge prints as
// speculation.
const char* sideText(char direction) { return direction == broker::kBuy ? "买" : "卖"; }
const char* hedgeText(char hedge) { return hedge == broker::kHedge ? "保" : "投"; }
const char* offsetText(char offset) {
  switch (offset) {
    case broker::kOpen: return "开";
    case broker::kCloseToday: return "平今";
    // Close, force close and close-yesterday all print as a plain close.
    default: return "平";
  }
}

}  // namespace

std::string makeBrokerStatement(const BrokerStatementInput& in) {
  const std::string rule(64, '-');
  std::string s;
  s += "                    交易结算单(盯市)\r\n";
  s += format("客户号：%s    客户名称：%s\r\n", in.account.c_str(), in.name.c_str());
  s += format("日期：%08d\r\n", in.tradingDay);
  s += "\r\n资金状况  币种：人民币\r\n" + rule + "\r\n";
  s += format("上日结存：%16.2f    客户权益：%16.2f\r\n", in.preBalance, in.balance);
  s += format("出 入 金：%16.2f    保证金占用：%14.2f\r\n", in.deposit - in.withdraw, in.margin);
  s += format("平仓盈亏：%16.2f    可用资金：%16.2f\r\n", in.closeProfit, in.available);
  s += format("持仓盯市盈亏：%12.2f    权利金收支：%14.2f\r\n", in.positionProfit, in.cashIn);
  s += format("手 续 费：%16.2f    当日结存：%16.2f\r\n", in.commission, in.balance);
  // Risk degree is margin over equity in percent, e.g. 20000 / 100000 prints 20.00%; it is 0 when
  // equity is zero or negative.
  s += format("风 险 度：%15.2f%%\r\n", in.balance > 0 ? in.margin / in.balance * 100.0 : 0.0);
  s += "\r\n成交记录\r\n" + rule + "\r\n";
  s += "成交日期  合约          买卖 投保 成交价      手数 开平  手续费    平仓盈亏\r\n";
  for (const BrokerTrade& t : in.trades) {
    s += format("%-9s %-13s %-4s %-4s %-11.3f %4d %-4s %9.2f %11.2f\r\n", t.tradeDate.c_str(),
                t.instrumentId.c_str(), sideText(t.direction), hedgeText(t.hedge), t.price, t.volume,
                offsetText(t.offset), t.commission, t.closeProfit);
  }
  s += format("共%d笔\r\n", static_cast<int>(in.trades.size()));
  s += "\r\n持仓汇总\r\n" + rule + "\r\n";
  s += "合约          买持 买均价      卖持 卖均价      昨结算      今结算      盯市盈亏    保证金\r\n";
  for (const BrokerStatementPosition& p : in.positions) {
    s += format("%-13s %4d %-11.3f %4d %-11.3f %-11.3f %-11.3f %-11.2f %.2f\r\n", p.instrumentId.c_str(),
                p.longLots, p.longAverage, p.shortLots, p.shortAverage, p.preSettlement, p.settlement,
                p.positionProfit, p.margin);
  }
  s += format("共%d条\r\n", static_cast<int>(in.positions.size()));
  return s;
}

}  // namespace qz
