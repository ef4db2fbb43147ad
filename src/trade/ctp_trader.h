#pragma once
// One CTP account's session: owns its trader API instance and is its callback object. It runs the
// login (authentication, login, settlement statement and confirmation, the initial queries through
// the QueryPacer), logs in again by itself after a broken connection, changes passwords and asks
// for the investor-service token.
//
// Threads: start(), pace(), the menu commands and release() are called on the UI thread; the
// callbacks run on the library's thread. Neither blocks the other: state lives under a short lock
// that is never held while calling the library, records go to the TradeRecordSink, and everything
// for a window is posted to the manager as a TradeEvent carrying the account serial and session
// generation (trade_event.h), never a pointer.
//
// Secrets: the trading password, the one-time password, the authentication code and the
// investor-service token are held in memory only, never logged and never put in an event (except
// the investor-service form, whose event says so).
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/message_loop.h"
#include "quote/transport/proxy_settings.h"
#include "trade/api/trader_api.h"
#include "trade/order_book.h"
#include "trade/query_pacer.h"
#include "trade/trade_event.h"

namespace qz {

class TradeRecordSink;

// Creates the trader API instance for a flow directory. Production passes nothing (the library's
// CreateFtdcTraderApi); tests pass a fake.
using TraderApiFactory = std::function<CThostFtdcTraderApi*(const std::string& flowDir)>;

struct CtpTraderSetup {
  MessageLoop* loop = nullptr;         // where events are posted
  WindowHandle manager = kNoWindow;    // the trade manager window
  uint32_t serial = 0;                 // account serial number
  uint32_t generation = 0;             // session generation of the account's slot
  std::string brokerId;
  std::string authCode;                // empty: log in without authentication
  std::string userId;                  // the account, also the InvestorID of every request
  std::string password;                // trading password
  std::string oneTimePassword;         // empty: none entered
  std::vector<std::string> fronts;     // "tcp://host:port" of the chosen server
  bool nameServer = false;             // the server's address is "Fens": fronts are name servers
  ProxySettings proxy;                 // the quote settings' proxy (SOCKS4/5 are appended to fronts)
  std::filesystem::path flowDir;       // the account's flow directory
  bool clearFlow = false;              // "CTP流清空": delete the flow files before creating the API
  uint32_t savedOrderRef = 0;          // "AccountState": next order reference of the saved day
  int savedTradingDay = 0;             // "AccountState": that trading day
  int accountDate = 0;                 // "AccountDate": day the statement was last confirmed
  std::string appId;
  std::string userProductInfo;
  const Clock* clock = nullptr;        // the session's seconds (unixSeconds)
  bool inGroup = false;                // logged in as a member of a group
  bool noBankQuery = false;            // "TypeUser" bit 0: no contract-bank query
  TradeRecordSink* sink = nullptr;     // records (may be null)
  TraderApiFactory apiFactory;         // empty: CThostFtdcTraderApi::CreateFtdcTraderApi
};

// CtpTrader::loginFlags()
inline constexpr uint32_t kLoginWeakPasswordExpired = 1u << 0;  // password result 1
inline constexpr uint32_t kLoginFirstLogin = 1u << 1;           // password result 2
inline constexpr uint32_t kLoginPasswordExpired = 1u << 2;      // password result 4
inline constexpr uint32_t kLoginPasswordResults = 0x0F;
inline constexpr uint32_t kLoginInProgress = 1u << 5;
inline constexpr uint32_t kLoginPasswordChangeFailed = 1u << 6;  // during a login
inline constexpr uint32_t kLoginPasswordChanged = 1u << 7;       // during a login

// The files of a flow directory that "CTP流清空" deletes.
inline constexpr const char* kCtpFlowFiles[] = {"DialogRsp.con", "Private.con", "Public.con", "QueryRsp.con",
                                                "TradingDay.con"};

class CtpTrader final : public CThostFtdcTraderSpi, public OrderRoute {
 public:
  // An investor-service token is used only this long after it was asked for.
  static constexpr int64_t kTokenValidSeconds = 600;

  explicit CtpTrader(CtpTraderSetup setup);
  ~CtpTrader() override;  // releases the API instance if release() was not called
  CtpTrader(const CtpTrader&) = delete;
  CtpTrader& operator=(const CtpTrader&) = delete;

  // Prepares the flow directory, creates and registers the API instance and calls Init. False
  // with `error` set when the flow directory cannot be made or the instance not created.
  bool start(std::string& error);
  // The pacer tick, once a second while logged in.
  void pace();
  // The user confirmed the statement of the login (the manager wrote "AccountDate" first).
  void confirmSettlement();
  // "查阅结算单": the latest statement again, for display only.
  void querySettlement();
  // "按日期查阅结算单": the statement of trading day `yyyymmdd`, for display only.
  void querySettlementOf(int yyyymmdd);
  // "CFMMC结算单": asks for the investor-service token.
  void requestInvestorServiceToken();
  // False (and a kTradeEventPasswordChangeFailed event, nothing sent) when `oldPassword` is not
  // the stored trading password or the request could not be sent.
  bool changeTradingPassword(const std::string& oldPassword, const std::string& newPassword);
  // `currency` "CNY" or "USD".
  bool changeFundsPassword(const std::string& oldPassword, const std::string& newPassword,
                           const std::string& currency);
  // Queue a margin-rate query for `instrument` (sent by the pacer after the first position answer).
  void queueMarginRate(const std::string& instrument);
  // Asks for the account's positions again (an order of it was completely filled): sent now when
  // the pacer allows, else queued for its tick.
  void queryPositions();
  // Marks the account logging out and releases the API instance: joins the library's thread, so
  // no callback runs once this returns and no event is posted afterwards. UI thread; idempotent.
  void release();

  // State, from any thread.
  uint32_t serial() const { return m_setup.serial; }
  uint32_t generation() const { return m_setup.generation; }
  const std::string& userId() const { return m_setup.userId; }
  const std::string& brokerId() const { return m_setup.brokerId; }
  int frontId() const;
  int sessionId() const;
  int tradingDay() const;
  uint32_t nextOrderRef() const;
  uint32_t loginFlags() const;
  int passwordResult() const;  // 1, 2, 4 or 0
  bool settlementConfirmed() const;
  bool confirmedEarlierToday() const;
  bool firstPositionsAnswered() const;
  bool loggedInOnce() const;  // a login answer succeeded at least once in this session
  bool loggingOut() const { return m_loggingOut.load(); }
  std::string loginMessage() const;
  // The trading password now in use (after a change, the new one): for the account slot only.
  std::string tradingPassword() const;
  const QueryPacer& pacer() const { return m_pacer; }

  // ---- OrderRoute: orders and cancels (any thread; the session lock is never held while the
  // library is called) -------------------------------------------------------------------------
  std::string routeBrokerId() const override { return m_setup.brokerId; }
  std::string routeUserId() const override { return m_setup.userId; }
  int routeFrontId() const override { return frontId(); }
  int routeSessionId() const override { return sessionId(); }
  // The next order reference; nextOrderRef() moves on by one.
  uint32_t takeOrderRef() override;
  // ReqOrderInsert / ReqOrderAction with the next request id; the library's result, -1 without
  // an API instance or while logging out.
  int insertOrder(CThostFtdcInputOrderField& field) override;
  int cancelOrder(CThostFtdcInputOrderActionField& field) override;

  // ---- CThostFtdcTraderSpi --------------------------------------------------------------------
  void OnFrontConnected() override;
  void OnFrontDisconnected(int nReason) override;
  void OnRspAuthenticate(CThostFtdcRspAuthenticateField* pRspAuthenticateField, CThostFtdcRspInfoField* pRspInfo,
                         int nRequestID, bool bIsLast) override;
  void OnRspUserLogin(CThostFtdcRspUserLoginField* pRspUserLogin, CThostFtdcRspInfoField* pRspInfo,
                      int nRequestID, bool bIsLast) override;
  void OnRspUserPasswordUpdate(CThostFtdcUserPasswordUpdateField* pUserPasswordUpdate,
                               CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) override;
  void OnRspTradingAccountPasswordUpdate(CThostFtdcTradingAccountPasswordUpdateField* pTradingAccountPasswordUpdate,
                                         CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) override;
  void OnRspSettlementInfoConfirm(CThostFtdcSettlementInfoConfirmField* pSettlementInfoConfirm,
                                  CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) override;
  void OnRspQryOrder(CThostFtdcOrderField* pOrder, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                     bool bIsLast) override;
  void OnRspQryTrade(CThostFtdcTradeField* pTrade, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                     bool bIsLast) override;
  void OnRspQryInvestorPosition(CThostFtdcInvestorPositionField* pInvestorPosition, CThostFtdcRspInfoField* pRspInfo,
                                int nRequestID, bool bIsLast) override;
  void OnRspQryTradingAccount(CThostFtdcTradingAccountField* pTradingAccount, CThostFtdcRspInfoField* pRspInfo,
                              int nRequestID, bool bIsLast) override;
  void OnRspQryInvestor(CThostFtdcInvestorField* pInvestor, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                        bool bIsLast) override;
  void OnRspQryTradingCode(CThostFtdcTradingCodeField* pTradingCode, CThostFtdcRspInfoField* pRspInfo,
                           int nRequestID, bool bIsLast) override;
  void OnRspQryInstrumentMarginRate(CThostFtdcInstrumentMarginRateField* pInstrumentMarginRate,
                                    CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) override;
  void OnRspQrySettlementInfo(CThostFtdcSettlementInfoField* pSettlementInfo, CThostFtdcRspInfoField* pRspInfo,
                              int nRequestID, bool bIsLast) override;
  void OnRspQryNotice(CThostFtdcNoticeField* pNotice, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                      bool bIsLast) override;
  void OnRspQryOptionSelfClose(CThostFtdcOptionSelfCloseField* pOptionSelfClose, CThostFtdcRspInfoField* pRspInfo,
                               int nRequestID, bool bIsLast) override;
  void OnRspQryTransferSerial(CThostFtdcTransferSerialField* pTransferSerial, CThostFtdcRspInfoField* pRspInfo,
                              int nRequestID, bool bIsLast) override;
  void OnRspQryAccountregister(CThostFtdcAccountregisterField* pAccountregister, CThostFtdcRspInfoField* pRspInfo,
                               int nRequestID, bool bIsLast) override;
  void OnRspQryContractBank(CThostFtdcContractBankField* pContractBank, CThostFtdcRspInfoField* pRspInfo,
                            int nRequestID, bool bIsLast) override;
  void OnRspQryTradingNotice(CThostFtdcTradingNoticeField* pTradingNotice, CThostFtdcRspInfoField* pRspInfo,
                             int nRequestID, bool bIsLast) override;
  void OnRspQueryCFMMCTradingAccountToken(CThostFtdcQueryCFMMCTradingAccountTokenField* pQueryCFMMCTradingAccountToken,
                                          CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) override;
  void OnRspQueryBankAccountMoneyByFuture(CThostFtdcReqQueryAccountField* pReqQueryAccount,
                                          CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) override;
  void OnRspError(CThostFtdcRspInfoField* pRspInfo, int nRequestID, bool bIsLast) override;
  void OnRspOrderInsert(CThostFtdcInputOrderField* pInputOrder, CThostFtdcRspInfoField* pRspInfo, int nRequestID,
                        bool bIsLast) override;
  void OnRspOrderAction(CThostFtdcInputOrderActionField* pInputOrderAction, CThostFtdcRspInfoField* pRspInfo,
                        int nRequestID, bool bIsLast) override;
  void OnErrRtnOrderInsert(CThostFtdcInputOrderField* pInputOrder, CThostFtdcRspInfoField* pRspInfo) override;
  void OnErrRtnOrderAction(CThostFtdcOrderActionField* pOrderAction, CThostFtdcRspInfoField* pRspInfo) override;
  void OnRtnInstrumentStatus(CThostFtdcInstrumentStatusField* pInstrumentStatus) override;
  void OnRtnOrder(CThostFtdcOrderField* pOrder) override;
  void OnRtnTrade(CThostFtdcTradeField* pTrade) override;
  void OnRtnTradingNotice(CThostFtdcTradingNoticeInfoField* pTradingNoticeInfo) override;
  void OnRtnCFMMCTradingAccountToken(CThostFtdcCFMMCTradingAccountTokenField* pCFMMCTradingAccountToken) override;

 private:
  // Why the next statement query is made.
  enum class StatementPurpose { Login, Display };

  int64_t now() const;
  int nextRequestId() { return ++m_requestId; }
  void post(uint32_t code, int32_t value = 0, uint32_t flags = 0, std::string text = {}, std::string detail = {});
  void postError(const CThostFtdcRspInfoField& info);
  void sendLogin();
  void sendSettlementConfirm();
  // Sends `query` now when the pacer allows it, else leaves it pending for the tick.
  void sendOrQueue(TradeQuery query);
  void sendPick(const QueryPacer::Pick& pick);
  int sendQuery(const QueryPacer::Pick& pick);
  void queryAnswered(bool isLast);

  CtpTraderSetup m_setup;  // its password moves to m_password at construction
  CThostFtdcTraderApi* m_api = nullptr;
  std::atomic<bool> m_loggingOut{false};
  std::atomic<int> m_requestId{0};
  std::atomic<int> m_queryRequestId{0};      // request id of the last query sent
  std::atomic<int64_t> m_changeSequence{0};  // sequence of the change events (codes 0..3)
  QueryPacer m_pacer;

  mutable std::mutex m_mutex;  // guards everything below; never held while calling the library
  std::string m_password;
  int m_frontId = 0;
  int m_sessionId = 0;
  int m_tradingDay = 0;
  uint32_t m_orderRef = 0;
  uint32_t m_loginFlags = 0;
  bool m_loggedInOnce = false;
  bool m_settlementConfirmed = false;
  bool m_confirmedEarlierToday = false;
  bool m_firstPositions = false;
  std::string m_loginMessage;
  StatementPurpose m_statementPurpose = StatementPurpose::Login;
  int m_statementDay = 0;  // day asked for by querySettlementOf, 0 the latest
  std::string m_statement;         // GBK pieces of the statement being received
  bool m_statementPosted = false;  // the login's statement went to the manager
  bool m_confirmSent = false;      // the settlement confirmation was sent
  bool m_tradingCodeFirst = true;
  std::string m_tradingExchanges;
  int64_t m_tokenRequestedAt = 0;  // 0: never
  bool m_tokenFromMenu = false;    // asked for by "CFMMC结算单", not by the login
  std::string m_pendingPassword;   // the new trading password while its change is answered
};

}  // namespace qz
