#pragma once
// The payloads of the broker journal's records (README.md lists them): the kinds and the
// encoding of the parts several kinds share. Strings are a u16 length and their bytes.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/byte_reader.h"
#include "platform/byte_writer.h"
#include "sim/broker/broker_model.h"
#include "sim/broker/broker_types.h"

namespace qz::broker_record {

enum Kind : uint8_t {
  kGenesis = 'G',
  kAccount = 'A',
  kInstrument = 'I',
  kAccept = 'O',
  kRefuse = 'R',
  kTrade = 'T',
  kCancel = 'C',
  kActionRefused = 'K',
  kStatus = 'S',
  kRoll = 'D',
  kPassword = 'P',
  kConfirm = 'F',
  kTransfer = 'M',
  kExecInsert = 'X',
  kExecCancel = 'x',
  kSelfCloseInsert = 'Z',
  kSelfCloseCancel = 'z',
};

void putStr(ByteWriter& w, std::string_view s);
std::string getStr(ByteReader& r);
inline void putChar(ByteWriter& w, char c) { w.u8(static_cast<uint8_t>(c)); }
inline char getChar(ByteReader& r) { return static_cast<char>(r.u8()); }
void putInsert(ByteWriter& w, const BrokerOrderInsert& o);
BrokerOrderInsert getInsert(ByteReader& r);
void putAction(ByteWriter& w, const BrokerOrderAction& a);
BrokerOrderAction getAction(ByteReader& r);
void putExecInsert(ByteWriter& w, const BrokerExecOrderInsert& x);
BrokerExecOrderInsert getExecInsert(ByteReader& r);
void putSelfCloseInsert(ByteWriter& w, const BrokerSelfCloseInsert& x);
BrokerSelfCloseInsert getSelfCloseInsert(ByteReader& r);
void putInstrument(ByteWriter& w, const BrokerInstrument& i);
// Fails the reader for parameters no instrument has (a tick or multiplier of 0).
BrokerInstrument getInstrument(ByteReader& r);

}  // namespace qz::broker_record
