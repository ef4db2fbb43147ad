#pragma once
// A stand-in for the trader API in session tests: records every call with a copy of its record,
// returns what the test sets, and calls the registered callback object back on a thread of its
// own, as the library does. Release() joins every callback still running, so a test can show that
// nothing happens after it; callbacks asked for after Release() are not made.
//
// FakeTraderApiFactory hands instances to the session through its TraderApiFactory and keeps
// them (the session only calls Release), so a test can look at an instance after the session let
// go of it. Declare the factory before whatever owns the sessions, so it outlives them.
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "trade/api/trader_api.h"

namespace qz::test {

class FakeTraderApi final : public CThostFtdcTraderApi {
 public:
  struct Call {
    std::string name;       // the method, e.g. "ReqUserLogin"
    int requestId = 0;      // 0 for calls without one
    std::string record;     // the bytes of the record passed (empty for none)
    std::thread::id thread;  // the thread it was called on
  };

  explicit FakeTraderApi(std::string flowDir) : m_flowDir(std::move(flowDir)) {}
  ~FakeTraderApi() override { stopWorker(); }

  const std::string& flowDir() const { return m_flowDir; }

  // ---- what the session did -------------------------------------------------------------------
  std::vector<Call> calls() const {
    std::lock_guard lock(m_mutex);
    return m_calls;
  }
  std::vector<std::string> names() const {
    std::lock_guard lock(m_mutex);
    std::vector<std::string> out;
    for (const Call& call : m_calls) out.push_back(call.name);
    return out;
  }
  // Names of the calls from index `from` on (to look at what followed a step).
  std::vector<std::string> namesFrom(size_t from) const {
    auto all = names();
    return from >= all.size() ? std::vector<std::string>{} : std::vector<std::string>(all.begin() + from, all.end());
  }
  size_t callCount() const {
    std::lock_guard lock(m_mutex);
    return m_calls.size();
  }
  int count(const std::string& name) const {
    std::lock_guard lock(m_mutex);
    int n = 0;
    for (const Call& call : m_calls) n += call.name == name;
    return n;
  }
  // The record of the last call named `name` (a zeroed record when there was none).
  template <class Field>
  Field last(const std::string& name) const {
    static_assert(std::is_trivially_copyable_v<Field>);
    std::lock_guard lock(m_mutex);
    Field field{};
    for (auto it = m_calls.rbegin(); it != m_calls.rend(); ++it) {
      if (it->name == name && it->record.size() == sizeof(Field)) {
        std::memcpy(&field, it->record.data(), sizeof(Field));
        break;
      }
    }
    return field;
  }
  CThostFtdcTraderSpi* spi() const { return m_spi; }
  bool initialized() const { return m_initialized; }
  bool released() const {
    std::lock_guard lock(m_mutex);
    return m_released;
  }
  THOST_TE_RESUME_TYPE privateResume() const { return m_private; }
  THOST_TE_RESUME_TYPE publicResume() const { return m_public; }

  // ---- what the library answers ---------------------------------------------------------------
  // The return value of the next calls of `name` (0 when nothing set); `results` are used in
  // turn, the last one for every call after them.
  void setResults(const std::string& name, std::vector<int> results) {
    std::lock_guard lock(m_mutex);
    m_results[name] = std::move(results);
  }
  void setTradingDay(std::string day) {
    std::lock_guard lock(m_mutex);
    m_tradingDay = std::move(day);
  }

  // Calls the callback object on the library's thread and waits until it returned. False (and no
  // call) once released.
  bool callback(const std::function<void(CThostFtdcTraderSpi&)>& call) {
    if (!callbackAsync(call)) return false;
    joinCallbacks();
    return true;
  }
  // Queues a callback for the library's thread and returns at once: a callback may still be
  // running when the session releases the instance. Callbacks run one at a time, in order.
  bool callbackAsync(std::function<void(CThostFtdcTraderSpi&)> call) {
    std::lock_guard lock(m_mutex);
    if (m_released || m_spi == nullptr) return false;
    m_queue.push_back(std::move(call));
    if (!m_worker.joinable()) m_worker = std::thread([this] { work(); });
    m_signal.notify_all();
    return true;
  }
  // Waits until every callback queued so far has returned.
  void joinCallbacks() {
    std::unique_lock lock(m_mutex);
    if (m_worker.joinable() && m_worker.get_id() == std::this_thread::get_id()) return;
    m_signal.wait(lock, [this] { return m_queue.empty() && !m_running; });
  }
  // Runs at each request as it is made (before it returns): what the caller had done by then.
  void setRequestHook(std::function<void(const std::string& name, const void* data)> hook) {
    m_requestHook = std::move(hook);
  }
  bool onCallbackThread() const {
    std::lock_guard lock(m_mutex);
    return m_worker.joinable() && m_worker.get_id() == std::this_thread::get_id();
  }

  // ---- CThostFtdcTraderApi --------------------------------------------------------------------
  void Release() override {
    record("Release", 0, nullptr, 0);
    // As the library: no callback is made after Release, and one that is running has returned
    // when Release returns (from inside a callback it cannot wait for itself).
    std::unique_lock lock(m_mutex);
    m_released = true;
    m_queue.clear();
    if (m_worker.joinable() && m_worker.get_id() == std::this_thread::get_id()) return;
    m_signal.wait(lock, [this] { return !m_running; });
  }
  void Init() override {
    record("Init", 0, nullptr, 0);
    m_initialized = true;
  }
  int Join() override { return 0; }
  const char* GetTradingDay() override {
    std::lock_guard lock(m_mutex);
    return m_tradingDay.c_str();
  }
  void RegisterFront(const char* address) override { record("RegisterFront", 0, address, std::strlen(address)); }
  void RegisterNameServer(const char* address) override {
    record("RegisterNameServer", 0, address, std::strlen(address));
  }
  void RegisterFensUserInfo(const CThostFtdcFensUserInfoField* info) override {
    record("RegisterFensUserInfo", 0, info, sizeof(*info));
  }
  void RegisterSpi(CThostFtdcTraderSpi* spi) override {
    record("RegisterSpi", 0, nullptr, 0);
    m_spi = spi;
  }
  void SubscribePrivateTopic(THOST_TE_RESUME_TYPE type) override {
    record("SubscribePrivateTopic", 0, nullptr, 0);
    m_private = type;
  }
  void SubscribePublicTopic(THOST_TE_RESUME_TYPE type) override {
    record("SubscribePublicTopic", 0, nullptr, 0);
    m_public = type;
  }

#define QZ_FAKE_REQUEST(Name, Field) \
  int Name(const Field* f, int id) override { return request(#Name, id, f, sizeof(Field)); }
  QZ_FAKE_REQUEST(ReqAuthenticate, CThostFtdcReqAuthenticateField)
  QZ_FAKE_REQUEST(ReqUserLogin, CThostFtdcReqUserLoginField)
  QZ_FAKE_REQUEST(ReqUserLogout, CThostFtdcUserLogoutField)
  QZ_FAKE_REQUEST(ReqUserPasswordUpdate, CThostFtdcUserPasswordUpdateField)
  QZ_FAKE_REQUEST(ReqTradingAccountPasswordUpdate, CThostFtdcTradingAccountPasswordUpdateField)
  QZ_FAKE_REQUEST(ReqSettlementInfoConfirm, CThostFtdcSettlementInfoConfirmField)
  QZ_FAKE_REQUEST(ReqOrderInsert, CThostFtdcInputOrderField)
  QZ_FAKE_REQUEST(ReqOrderAction, CThostFtdcInputOrderActionField)
  QZ_FAKE_REQUEST(ReqExecOrderInsert, CThostFtdcInputExecOrderField)
  QZ_FAKE_REQUEST(ReqExecOrderAction, CThostFtdcInputExecOrderActionField)
  QZ_FAKE_REQUEST(ReqForQuoteInsert, CThostFtdcInputForQuoteField)
  QZ_FAKE_REQUEST(ReqOptionSelfCloseInsert, CThostFtdcInputOptionSelfCloseField)
  QZ_FAKE_REQUEST(ReqOptionSelfCloseAction, CThostFtdcInputOptionSelfCloseActionField)
  QZ_FAKE_REQUEST(ReqQryOrder, CThostFtdcQryOrderField)
  QZ_FAKE_REQUEST(ReqQryTrade, CThostFtdcQryTradeField)
  QZ_FAKE_REQUEST(ReqQryInvestorPosition, CThostFtdcQryInvestorPositionField)
  QZ_FAKE_REQUEST(ReqQryTradingAccount, CThostFtdcQryTradingAccountField)
  QZ_FAKE_REQUEST(ReqQryInvestor, CThostFtdcQryInvestorField)
  QZ_FAKE_REQUEST(ReqQryTradingCode, CThostFtdcQryTradingCodeField)
  QZ_FAKE_REQUEST(ReqQryInstrumentMarginRate, CThostFtdcQryInstrumentMarginRateField)
  QZ_FAKE_REQUEST(ReqQrySettlementInfo, CThostFtdcQrySettlementInfoField)
  QZ_FAKE_REQUEST(ReqQryNotice, CThostFtdcQryNoticeField)
  QZ_FAKE_REQUEST(ReqQryOptionSelfClose, CThostFtdcQryOptionSelfCloseField)
  QZ_FAKE_REQUEST(ReqQryTransferSerial, CThostFtdcQryTransferSerialField)
  QZ_FAKE_REQUEST(ReqQryAccountregister, CThostFtdcQryAccountregisterField)
  QZ_FAKE_REQUEST(ReqQryContractBank, CThostFtdcQryContractBankField)
  QZ_FAKE_REQUEST(ReqQryTradingNotice, CThostFtdcQryTradingNoticeField)
  QZ_FAKE_REQUEST(ReqQueryCFMMCTradingAccountToken, CThostFtdcQueryCFMMCTradingAccountTokenField)
  QZ_FAKE_REQUEST(ReqFromBankToFutureByFuture, CThostFtdcReqTransferField)
  QZ_FAKE_REQUEST(ReqFromFutureToBankByFuture, CThostFtdcReqTransferField)
  QZ_FAKE_REQUEST(ReqQueryBankAccountMoneyByFuture, CThostFtdcReqQueryAccountField)
#undef QZ_FAKE_REQUEST

 private:
  void work() {
    std::unique_lock lock(m_mutex);
    for (;;) {
      m_signal.wait(lock, [this] { return m_stop || !m_queue.empty(); });
      if (m_queue.empty()) return;  // stopping
      auto call = std::move(m_queue.front());
      m_queue.pop_front();
      m_running = true;
      CThostFtdcTraderSpi* spi = m_spi;
      lock.unlock();
      call(*spi);
      lock.lock();
      m_running = false;
      m_signal.notify_all();
    }
  }
  void stopWorker() {
    {
      std::lock_guard lock(m_mutex);
      m_stop = true;
      m_queue.clear();
      m_signal.notify_all();
    }
    if (m_worker.joinable()) m_worker.join();
  }
  void record(const char* name, int id, const void* data, size_t size) {
    std::lock_guard lock(m_mutex);
    Call call{name, id, data ? std::string(static_cast<const char*>(data), size) : std::string(),
              std::this_thread::get_id()};
    m_calls.push_back(std::move(call));
  }
  int request(const char* name, int id, const void* data, size_t size) {
    record(name, id, data, size);
    if (m_requestHook) m_requestHook(name, data);
    std::lock_guard lock(m_mutex);
    auto it = m_results.find(name);
    if (it == m_results.end() || it->second.empty()) return 0;
    const int result = it->second.front();
    if (it->second.size() > 1) it->second.erase(it->second.begin());
    return result;
  }

  const std::string m_flowDir;
  std::function<void(const std::string& name, const void* data)> m_requestHook;
  mutable std::mutex m_mutex;
  std::vector<Call> m_calls;
  std::map<std::string, std::vector<int>> m_results;
  std::string m_tradingDay;
  std::deque<std::function<void(CThostFtdcTraderSpi&)>> m_queue;
  std::condition_variable m_signal;
  std::thread m_worker;
  bool m_running = false;
  bool m_stop = false;
  CThostFtdcTraderSpi* m_spi = nullptr;
  bool m_initialized = false;
  bool m_released = false;
  THOST_TE_RESUME_TYPE m_private = THOST_TERT_RESTART;
  THOST_TE_RESUME_TYPE m_public = THOST_TERT_RESTART;
};

class FakeTraderApiFactory {
 public:
  // What the session's setup takes as its apiFactory.
  std::function<CThostFtdcTraderApi*(const std::string&)> factory() {
    return [this](const std::string& flowDir) {
      std::lock_guard lock(m_mutex);
      m_instances.push_back(std::make_unique<FakeTraderApi>(flowDir));
      return m_instances.back().get();
    };
  }
  // The newest instance (null before the first).
  FakeTraderApi* last() const {
    std::lock_guard lock(m_mutex);
    return m_instances.empty() ? nullptr : m_instances.back().get();
  }
  size_t created() const {
    std::lock_guard lock(m_mutex);
    return m_instances.size();
  }

 private:
  mutable std::mutex m_mutex;
  std::vector<std::unique_ptr<FakeTraderApi>> m_instances;
};

}  // namespace qz::test
