#pragma once
// The broker engine's plain records to and from the trader API's field structs: texts UTF-8 on
// the engine's side, fixed-width GBK on the wire; the one-character codes are the same on both.
// Pure functions, so each mapping is tested without a connection.
#include <string>
#include <vector>

#include "sim/broker/broker_types.h"
#include "trade/api/trader_fields.h"

namespace qz {

// Writes UTF-8 `text` as GBK into a fixed-width NUL-terminated field.
void putTextField(char* field, size_t width, const std::string& utf8);
// A fixed-width GBK field as UTF-8.
std::string textField(const char* field, size_t width);
template <size_t N>
void putText(char (&field)[N], const std::string& utf8) {
  putTextField(field, N, utf8);
}
template <size_t N>
std::string getText(const char (&field)[N]) {
  return textField(field, N);
}

// Requests.
BrokerOrderInsert toEngine(const CThostFtdcInputOrderField& in);
BrokerOrderAction toEngine(const CThostFtdcInputOrderActionField& in);
BrokerExecOrderInsert toEngine(const CThostFtdcInputExecOrderField& in);
BrokerRequestAction toEngine(const CThostFtdcInputExecOrderActionField& in);
BrokerSelfCloseInsert toEngine(const CThostFtdcInputOptionSelfCloseField& in);
BrokerRequestAction toEngine(const CThostFtdcInputOptionSelfCloseActionField& in);
BrokerForQuoteInsert toEngine(const CThostFtdcInputForQuoteField& in);
BrokerTransferRequest toEngine(const CThostFtdcReqTransferField& in);
BrokerTransferRequest toEngine(const CThostFtdcReqQueryAccountField& in);

// Returns and query records.
CThostFtdcInputOrderField toWire(const BrokerOrderInsert& insert, const std::string& brokerId);
CThostFtdcOrderActionField toWire(const BrokerOrderAction& action, const std::string& brokerId,
                                  const BrokerError& error);
CThostFtdcOrderField toWire(const BrokerOrder& order);
CThostFtdcTradeField toWire(const BrokerTrade& trade);
CThostFtdcInvestorPositionField toWire(const BrokerPosition& position);
CThostFtdcTradingAccountField toWire(const BrokerFunds& funds);
CThostFtdcInstrumentMarginRateField toWire(const BrokerMarginRate& rate, const std::string& brokerId,
                                           const std::string& account);
CThostFtdcInvestorField toWire(const BrokerInvestor& investor);
CThostFtdcTradingCodeField toWire(const BrokerTradingCode& code, const std::string& brokerId,
                                  const std::string& account);
CThostFtdcInstrumentStatusField toWire(const BrokerInstrumentStatus& status);
CThostFtdcExecOrderField toWire(const BrokerExecOrder& order);
CThostFtdcOptionSelfCloseField toWire(const BrokerSelfClose& selfClose);
CThostFtdcRspTransferField toWireReturn(const BrokerTransfer& transfer);
CThostFtdcTransferSerialField toWireSerial(const BrokerTransfer& transfer);
CThostFtdcContractBankField toWire(const BrokerBank& bank, const std::string& brokerId);
CThostFtdcAccountregisterField toWire(const BrokerBankAccount& account, const std::string& brokerId,
                                      const std::string& accountId, const std::string& tradingDay);
CThostFtdcRspInfoField toWire(const BrokerError& error);

// A statement (UTF-8) as the records of its answer: GBK, at most 500 bytes of Content each, never
// a character cut in half, numbered from 1. Empty text: no records.
std::vector<CThostFtdcSettlementInfoField> settlementRecords(const std::string& utf8, const std::string& tradingDay,
                                                             const std::string& brokerId,
                                                             const std::string& account);

}  // namespace qz
