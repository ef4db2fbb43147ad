// docs/trader-protocol.md is what a front or client in another language is written from: every
// message id and every record it lists must be the ones the code sends.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "platform/file_util.h"
#include "trade/api/trader_wire.h"

namespace qz {
namespace {

// One record's table in the document: the size its heading announces, the sum of its rows' sizes,
// and whether every row's offset equals the sum of the rows before it.
struct DocRecord {
  size_t size = 0;
  size_t rowsTotal = 0;
  bool contiguous = true;
};

// A line "### Name (N bytes)" opens a record, and each "| offset | size | type |" row after it
// adds to that record. A "## " heading closes the record. Rows outside any record are ignored. For
// example, rows 0/4 and 4/8 give rowsTotal 12 and stay contiguous, while 0/4 followed by 5/8
// clears contiguous.
std::map<std::string, DocRecord> recordsOf(const std::string& doc) {
  std::map<std::string, DocRecord> out;
  const std::regex heading(R"(^### (\w+) \((\d+) bytes\)$)");
  const std::regex row(R"(^\| (\d+) \| (\d+) \| \w+ \|)");
  std::istringstream in(doc);
  std::string line;
  DocRecord* current = nullptr;
  std::smatch m;
  while (std::getline(in, line)) {
    if (std::regex_match(line, m, heading)) {
      // A name that appears twice shares one entry, so its rows keep adding up and the sizes no
      // longer match.
      current = &out[m[1]];
      current->size = std::stoul(m[2]);
    } else if (current && std::regex_search(line, m, row)) {
      // The offset must be the running total before this row is added.
      if (std::stoul(m[1]) != current->rowsTotal) current->contiguous = false;
      current->rowsTotal += std::stoul(m[2]);
    } else if (line.rfind("## ", 0) == 0) {
      current = nullptr;
    }
  }
  return out;
}

TEST(TraderProtocolDoc, ListsEveryMessageAndRecordAsTheCodeHasThem) {
  const auto doc = readWholeFile(std::string(QZ_SOURCE_DIR) + "/docs/trader-protocol.md");
  ASSERT_TRUE(doc.has_value());
  const auto records = recordsOf(*doc);

  struct Message {
    const char* name;
    uint16_t id;
    const char* record;
    size_t size;
  };
  // One entry per message in QZ_TRADER_MESSAGES. The size is 0 when traderRecordSize has none for
  // the id, and such entries skip the table checks.
  const Message messages[] = {
#define QZ_DOC_MESSAGE(name, id, type) {#name, id, #type, traderRecordSize(id).value_or(0)},
      QZ_TRADER_MESSAGES(QZ_DOC_MESSAGE)
#undef QZ_DOC_MESSAGE
      // Not a message's record, but in the body of every answer that carries an error.
      {nullptr, 0, "CThostFtdcRspInfoField", sizeof(CThostFtdcRspInfoField)},
  };
  for (const auto& message : messages) {
    SCOPED_TRACE(message.record);
    if (message.name) {
      char idText[8];
      // Uppercase, four hex digits: "0x" plus four digits plus the terminator fill seven of the
      // eight bytes. The document must contain the row "| 0x.... | Name |" exactly.
      std::snprintf(idText, sizeof idText, "0x%04X", message.id);
      const std::string row = std::string("| ") + idText + " | " + message.name + " |";
      EXPECT_NE(doc->find(row), std::string::npos) << "no row " << row;
    }
    // Only messages with a record, and the error record, must have a table whose heading size and
    // field sizes both equal sizeof.
    if (message.size == 0) continue;
    const auto record = records.find(message.record);
    ASSERT_NE(record, records.end()) << "no table of " << message.record;
    EXPECT_EQ(record->second.size, message.size);
    EXPECT_EQ(record->second.rowsTotal, message.size) << "the fields do not add up";
    EXPECT_TRUE(record->second.contiguous) << "an offset does not follow from the field before";
  }
}

}  // namespace
}  // namespace qz
