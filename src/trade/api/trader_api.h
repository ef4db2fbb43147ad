#pragma once
// The trader API: one `CThostFtdcTraderApi` per trading account, talking to a broker front over
// the trade wire (docs/trader-protocol.md), and the `CThostFtdcTraderSpi` whose callbacks it
// calls with the answers and returns.
//
// Set-up: CreateFtdcTraderApi(flow directory), RegisterSpi, SubscribePrivateTopic and
// SubscribePublicTopic, RegisterFront per address (or RegisterFensUserInfo once and
// RegisterNameServer per name-server address), then Init. Tear-down: Release.
//
// Threads: each instance has its own I/O thread, started by Init; every callback runs on it, one
// at a time, never on a caller's thread. Req* calls may come from any thread, never block and
// return:
//    0  accepted (sent, or queued to be written by the I/O thread);
//   -1  not connected (no front connection, or Init not yet called);
//   -2  a query is still waiting for its answer (its last record, bIsLast);
//   -3  a query was sent less than a second ago.
// Only the ReqQry* requests and ReqQueryCFMMCTradingAccountToken are limited by -2 and -3 (the
// broker serves one query at a time); order, cancel, exercise, quote-request and self-close
// inserts and actions, logins, passwords and bank requests never are.
//
// The pointers a callback receives are valid only during that callback; pRspInfo is null when the
// answer carries no error, and a query answer with no record calls back once with a null record
// and bIsLast true.
#include "trade/api/trader_fields.h"

namespace qz {

// How the broker replays a topic (the private or the public flow) on each connection.
enum THOST_TE_RESUME_TYPE {
  THOST_TERT_RESTART = 0,  // every return of the trading day
  THOST_TERT_RESUME = 1,   // the returns after the last one received (kept in the flow directory)
  THOST_TERT_QUICK = 2,    // only returns made after this connection
};

class CThostFtdcTraderSpi {
 public:
  virtual ~CThostFtdcTraderSpi() = default;

  // A connection to a front stands (after every reconnection too); log in again from here.
  virtual void OnFrontConnected() {}
  // The connection broke; the library reconnects by itself. nReason: 0x1001 read failed or closed
  // by the front, 0x1002 write failed, 0x2001 nothing received for too long, 0x2003 the front
  // broke the framing.
  virtual void OnFrontDisconnected(int nReason) { (void)nReason; }

  virtual void OnRspAuthenticate(CThostFtdcRspAuthenticateField* pRspAuthenticateField,
                                 CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pRspAuthenticateField, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspUserLogin(CThostFtdcRspUserLoginField* pRspUserLogin, CThostFtdcRspInfoField* pRspInfo,
                              int nRequestID, bool bIsLast) {
    (void)pRspUserLogin, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspUserLogout(CThostFtdcUserLogoutField* pUserLogout, CThostFtdcRspInfoField* pRspInfo,
                               int nRequestID, bool bIsLast) {
    (void)pUserLogout, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspUserPasswordUpdate(CThostFtdcUserPasswordUpdateField* pUserPasswordUpdate,
                                       CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pUserPasswordUpdate, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspTradingAccountPasswordUpdate(
      CThostFtdcTradingAccountPasswordUpdateField* pTradingAccountPasswordUpdate,
      CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pTradingAccountPasswordUpdate, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspOrderInsert(CThostFtdcInputOrderField* pInputOrder, CThostFtdcRspInfoField* pRspInfo,
                                int nRequestID, bool bIsLast) {
    (void)pInputOrder, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspOrderAction(CThostFtdcInputOrderActionField* pInputOrderAction,
                                CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pInputOrderAction, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField* pSettlementInfoConfirm,
                                          CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pSettlementInfoConfirm, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspExecOrderInsert(CThostFtdcInputExecOrderField* pInputExecOrder,
                                    CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pInputExecOrder, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspExecOrderAction(CThostFtdcInputExecOrderActionField* pInputExecOrderAction,
                                    CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pInputExecOrderAction, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspForQuoteInsert(CThostFtdcInputForQuoteField* pInputForQuote,
                                   CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pInputForQuote, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspOptionSelfCloseInsert(CThostFtdcInputOptionSelfCloseField* pInputOptionSelfClose,
                                          CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pInputOptionSelfClose, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspOptionSelfCloseAction(CThostFtdcInputOptionSelfCloseActionField* pInputOptionSelfCloseAction,
                                          CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pInputOptionSelfCloseAction, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }

  virtual void OnRspQryOrder(CThostFtdcOrderField* pOrder, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                             bool bIsLast) {
    (void)pOrder, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspQryTrade(CThostFtdcTradeField* pTrade, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                             bool bIsLast) {
    (void)pTrade, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspQryInvestorPosition(CThostFtdcInvestorPositionField* pInvestorPosition,
                                        CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pInvestorPosition, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspQryTradingAccount(CThostFtdcTradingAccountField* pTradingAccount,
                                      CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pTradingAccount, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspQryInvestor(CThostFtdcInvestorField* pInvestor, CThostFtdcRspInfoField* pRspInfo,
                                int nRequestID, bool bIsLast) {
    (void)pInvestor, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspQryTradingCode(CThostFtdcTradingCodeField* pTradingCode, CThostFtdcRspInfoField* pRspInfo,
                                   int nRequestID, bool bIsLast) {
    (void)pTradingCode, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspQryInstrumentMarginRate(CThostFtdcInstrumentMarginRateField* pInstrumentMarginRate,
                                            CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pInstrumentMarginRate, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspQrySettlementInfo(CThostFtdcSettlementInfoField* pSettlementInfo,
                                      CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pSettlementInfo, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspQryNotice(CThostFtdcNoticeField* pNotice, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                              bool bIsLast) {
    (void)pNotice, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspQryOptionSelfClose(CThostFtdcOptionSelfCloseField* pOptionSelfClose,
                                       CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pOptionSelfClose, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspQryTransferSerial(CThostFtdcTransferSerialField* pTransferSerial,
                                      CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pTransferSerial, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspQryAccountregister(CThostFtdcAccountregisterField* pAccountregister,
                                       CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pAccountregister, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspQryContractBank(CThostFtdcContractBankField* pContractBank, CThostFtdcRspInfoField* pRspInfo,
                                    int nRequestID, bool bIsLast) {
    (void)pContractBank, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspQryTradingNotice(CThostFtdcTradingNoticeField* pTradingNotice,
                                     CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pTradingNotice, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspQueryCFMMCTradingAccountToken(
      CThostFtdcQueryCFMMCTradingAccountTokenField* pQueryCFMMCTradingAccountToken,
      CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pQueryCFMMCTradingAccountToken, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }

  // An error answer to a request that has no answer of its own kind (or could not be decoded).
  virtual void OnRspError(CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }

  virtual void OnRtnOrder(CThostFtdcOrderField* pOrder) { (void)pOrder; }
  virtual void OnRtnTrade(CThostFtdcTradeField* pTrade) { (void)pTrade; }
  virtual void OnErrRtnOrderInsert(CThostFtdcInputOrderField* pInputOrder, CThostFtdcRspInfoField* pRspInfo) {
    (void)pInputOrder, (void)pRspInfo;
  }
  virtual void OnErrRtnOrderAction(CThostFtdcOrderActionField* pOrderAction, CThostFtdcRspInfoField* pRspInfo) {
    (void)pOrderAction, (void)pRspInfo;
  }
  virtual void OnRtnInstrumentStatus(CThostFtdcInstrumentStatusField* pInstrumentStatus) {
    (void)pInstrumentStatus;
  }
  virtual void OnRtnTradingNotice(CThostFtdcTradingNoticeInfoField* pTradingNoticeInfo) {
    (void)pTradingNoticeInfo;
  }
  virtual void OnRtnExecOrder(CThostFtdcExecOrderField* pExecOrder) { (void)pExecOrder; }
  virtual void OnErrRtnExecOrderInsert(CThostFtdcInputExecOrderField* pInputExecOrder,
                                       CThostFtdcRspInfoField* pRspInfo) {
    (void)pInputExecOrder, (void)pRspInfo;
  }
  virtual void OnErrRtnExecOrderAction(CThostFtdcExecOrderActionField* pExecOrderAction,
                                       CThostFtdcRspInfoField* pRspInfo) {
    (void)pExecOrderAction, (void)pRspInfo;
  }
  virtual void OnErrRtnForQuoteInsert(CThostFtdcInputForQuoteField* pInputForQuote,
                                      CThostFtdcRspInfoField* pRspInfo) {
    (void)pInputForQuote, (void)pRspInfo;
  }
  virtual void OnRtnCFMMCTradingAccountToken(CThostFtdcCFMMCTradingAccountTokenField* pCFMMCTradingAccountToken) {
    (void)pCFMMCTradingAccountToken;
  }
  virtual void OnRtnOptionSelfClose(CThostFtdcOptionSelfCloseField* pOptionSelfClose) { (void)pOptionSelfClose; }
  virtual void OnErrRtnOptionSelfCloseInsert(CThostFtdcInputOptionSelfCloseField* pInputOptionSelfClose,
                                             CThostFtdcRspInfoField* pRspInfo) {
    (void)pInputOptionSelfClose, (void)pRspInfo;
  }
  virtual void OnErrRtnOptionSelfCloseAction(CThostFtdcOptionSelfCloseActionField* pOptionSelfCloseAction,
                                             CThostFtdcRspInfoField* pRspInfo) {
    (void)pOptionSelfCloseAction, (void)pRspInfo;
  }

  // Bank transfers started from the futures side: the request's answer (errors only) and the
  // outcome on the private flow.
  virtual void OnRspFromBankToFutureByFuture(CThostFtdcReqTransferField* pReqTransfer,
                                             CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pReqTransfer, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspFromFutureToBankByFuture(CThostFtdcReqTransferField* pReqTransfer,
                                             CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pReqTransfer, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRspQueryBankAccountMoneyByFuture(CThostFtdcReqQueryAccountField* pReqQueryAccount,
                                                  CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) {
    (void)pReqQueryAccount, (void)pRspInfo, (void)nRequestID, (void)bIsLast;
  }
  virtual void OnRtnFromBankToFutureByFuture(CThostFtdcRspTransferField* pRspTransfer) { (void)pRspTransfer; }
  virtual void OnRtnFromFutureToBankByFuture(CThostFtdcRspTransferField* pRspTransfer) { (void)pRspTransfer; }
  virtual void OnRtnQueryBankBalanceByFuture(CThostFtdcNotifyQueryAccountField* pNotifyQueryAccount) {
    (void)pNotifyQueryAccount;
  }
};

class CThostFtdcTraderApi {
 public:
  // A new instance whose flow files ("Private.con", "Public.con", "DialogRsp.con",
  // "QueryRsp.con", "TradingDay.con") live in the directory `pszFlowPath` (created when missing;
  // empty or null: the current directory). Freed by Release(), never by delete.
  static CThostFtdcTraderApi* CreateFtdcTraderApi(const char* pszFlowPath = "");

  // Stops the I/O thread and frees the instance; no callback runs after it returns. From any
  // thread but the callback thread it joins the I/O thread. From inside a callback it cannot
  // join the thread it runs on: no further callback is made, and the instance frees itself when
  // that callback returns.
  virtual void Release() = 0;
  // Starts the I/O thread, which connects to the fronts (resolving them first through the name
  // servers when those are registered). Once only.
  virtual void Init() = 0;
  // Waits until the I/O thread has ended (after Release from another thread); -1 when called
  // before Init or from the callback thread, else 0.
  virtual int Join() = 0;
  // The trading day of the last login answer, "YYYYMMDD"; "" before the first login.
  virtual const char* GetTradingDay() = 0;

  // "tcp://host:port", optionally followed by " sock4://user:pass@host:port" or
  // " sock5://user:pass@host:port" (user:pass@ may be left out): connect through that proxy.
  // Several fronts are tried in turn. Call before Init.
  virtual void RegisterFront(const char* pszFrontAddress) = 0;
  // A name server (same address form) that tells which fronts serve the account registered with
  // RegisterFensUserInfo. Call before Init.
  virtual void RegisterNameServer(const char* pszNsAddress) = 0;
  virtual void RegisterFensUserInfo(const CThostFtdcFensUserInfoField* pFensUserInfo) = 0;
  virtual void RegisterSpi(CThostFtdcTraderSpi* pSpi) = 0;
  // How the private and public flows are replayed on every connection. Call before Init.
  virtual void SubscribePrivateTopic(THOST_TE_RESUME_TYPE nResumeType) = 0;
  virtual void SubscribePublicTopic(THOST_TE_RESUME_TYPE nResumeType) = 0;

  virtual int ReqAuthenticate(const CThostFtdcReqAuthenticateField* pReqAuthenticateField, int nRequestID) = 0;
  virtual int ReqUserLogin(const CThostFtdcReqUserLoginField* pReqUserLoginField, int nRequestID) = 0;
  virtual int ReqUserLogout(const CThostFtdcUserLogoutField* pUserLogout, int nRequestID) = 0;
  virtual int ReqUserPasswordUpdate(const CThostFtdcUserPasswordUpdateField* pUserPasswordUpdate,
                                    int nRequestID) = 0;
  virtual int ReqTradingAccountPasswordUpdate(
      const CThostFtdcTradingAccountPasswordUpdateField* pTradingAccountPasswordUpdate, int nRequestID) = 0;
  virtual int ReqSettlementInfoConfirm(const CThostFtdcSettlementInfoConfirmField* pSettlementInfoConfirm,
                                       int nRequestID) = 0;
  virtual int ReqOrderInsert(const CThostFtdcInputOrderField* pInputOrder, int nRequestID) = 0;
  virtual int ReqOrderAction(const CThostFtdcInputOrderActionField* pInputOrderAction, int nRequestID) = 0;
  virtual int ReqExecOrderInsert(const CThostFtdcInputExecOrderField* pInputExecOrder, int nRequestID) = 0;
  virtual int ReqExecOrderAction(const CThostFtdcInputExecOrderActionField* pInputExecOrderAction,
                                 int nRequestID) = 0;
  virtual int ReqForQuoteInsert(const CThostFtdcInputForQuoteField* pInputForQuote, int nRequestID) = 0;
  virtual int ReqOptionSelfCloseInsert(const CThostFtdcInputOptionSelfCloseField* pInputOptionSelfClose,
                                       int nRequestID) = 0;
  virtual int ReqOptionSelfCloseAction(const CThostFtdcInputOptionSelfCloseActionField* pInputOptionSelfCloseAction,
                                       int nRequestID) = 0;

  virtual int ReqQryOrder(const CThostFtdcQryOrderField* pQryOrder, int nRequestID) = 0;
  virtual int ReqQryTrade(const CThostFtdcQryTradeField* pQryTrade, int nRequestID) = 0;
  virtual int ReqQryInvestorPosition(const CThostFtdcQryInvestorPositionField* pQryInvestorPosition,
                                     int nRequestID) = 0;
  virtual int ReqQryTradingAccount(const CThostFtdcQryTradingAccountField* pQryTradingAccount, int nRequestID) = 0;
  virtual int ReqQryInvestor(const CThostFtdcQryInvestorField* pQryInvestor, int nRequestID) = 0;
  virtual int ReqQryTradingCode(const CThostFtdcQryTradingCodeField* pQryTradingCode, int nRequestID) = 0;
  virtual int ReqQryInstrumentMarginRate(const CThostFtdcQryInstrumentMarginRateField* pQryInstrumentMarginRate,
                                         int nRequestID) = 0;
  virtual int ReqQrySettlementInfo(const CThostFtdcQrySettlementInfoField* pQrySettlementInfo, int nRequestID) = 0;
  virtual int ReqQryNotice(const CThostFtdcQryNoticeField* pQryNotice, int nRequestID) = 0;
  virtual int ReqQryOptionSelfClose(const CThostFtdcQryOptionSelfCloseField* pQryOptionSelfClose,
                                    int nRequestID) = 0;
  virtual int ReqQryTransferSerial(const CThostFtdcQryTransferSerialField* pQryTransferSerial, int nRequestID) = 0;
  virtual int ReqQryAccountregister(const CThostFtdcQryAccountregisterField* pQryAccountregister,
                                    int nRequestID) = 0;
  virtual int ReqQryContractBank(const CThostFtdcQryContractBankField* pQryContractBank, int nRequestID) = 0;
  virtual int ReqQryTradingNotice(const CThostFtdcQryTradingNoticeField* pQryTradingNotice, int nRequestID) = 0;
  virtual int ReqQueryCFMMCTradingAccountToken(
      const CThostFtdcQueryCFMMCTradingAccountTokenField* pQueryCFMMCTradingAccountToken, int nRequestID) = 0;

  virtual int ReqFromBankToFutureByFuture(const CThostFtdcReqTransferField* pReqTransfer, int nRequestID) = 0;
  virtual int ReqFromFutureToBankByFuture(const CThostFtdcReqTransferField* pReqTransfer, int nRequestID) = 0;
  virtual int ReqQueryBankAccountMoneyByFuture(const CThostFtdcReqQueryAccountField* pReqQueryAccount,
                                               int nRequestID) = 0;

 protected:
  virtual ~CThostFtdcTraderApi() = default;
};

}  // namespace qz
