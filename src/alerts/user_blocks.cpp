/*
 * Handles the user-block commands of the main frame: opening the set-up dialog over a
 * BlockSetupModel, creating blocks, saving edited boards and adding rows to the first "UserBlock"
 * key. Row commands read the active report page through selectedRow. The C1..C12 and main-contract
 * commands first collect the variety's current contracts through relativeContracts. Adding goes
 * through appendToBlock, which loads the block file, skips duplicates and writes it back. New
 * blocks go through BlockSetupModel::create, with services taken from the frame and QuoteMenus.
 */
#include "alerts/user_blocks.h"

#include <algorithm>
#include <cstring>

#include "alerts/block_setup_model.h"
#include "app/app_constants.h"
#include "app/main_frame.h"
#include "app/market_data.h"
#include "app/quote_connection.h"
#include "app/quote_menus.h"
#include "market/block_file.h"
#include "market/contract_month.h"
#include "platform/china_time.h"
#include "platform/host_services.h"
#include "views/report_page_view.h"

namespace qz {

namespace {

// Twelve relative commands, so a command in this range gives k = command - kCmdAddRelativeFirst,
// from 0 for C1 to 11 for C12.
constexpr uint32_t kCmdRelativeLast = kCmdAddRelativeFirst + 11;

}  // namespace

UserBlocks::UserBlocks(CMainFrame& frame, QuoteConnection& quote, QuoteMenus& menus)
    : m_frame(frame), m_quote(quote), m_menus(menus) {}

void UserBlocks::contributeMenus(MenuBarModel& menus) {
  menus.menu("系统(&S)").children.push_back(MenuEntry::item("自选板块设定", kCmdBlockSetup));
}

std::optional<UserBlocks::Selection> UserBlocks::selectedRow() const {
  // Only a report page can supply a row; with any other active view the row commands are disabled.
  auto* board = dynamic_cast<CReportPageView*>(m_frame.activeView());
  if (!board) return std::nullopt;
  Selection s;
  s.rows = board->rows();
  s.list = &board->list();
  const size_t at = board->table().selectedRow();
  // A selected row at or past the end of the board's rows counts as no selection.
  if (at >= s.rows.size()) return std::nullopt;
  s.row = s.rows[at];
  return s;
}

std::vector<CodeRef> UserBlocks::relativeContracts(const CodeRef& row) const {
  // The variety's current contracts, nearest month first.
  MarketData* market = m_quote.market();
  if (!market || !row.key.isFutures()) return {};
  const FuturesTable& ft = market->tables().futures();
  std::vector<std::pair<int, uint16_t>> months;
  // Only the fixed range of the futures table is searched. It is also bounded by the table size
  // and kNoIndex, so each index fits the uint16_t stored below.
  for (size_t i = 0; i < ft.fixedRangeSize() && i < ft.size() && i < kNoIndex; ++i) {
    const CodeEntry* e = ft.entry(i);
    // Contracts whose key shares its first four bytes with the row's key are taken as the row's
    // variety.
    if (!e || std::memcmp(&e->key, &row.key, 4) != 0) continue;
    const auto month = contractMonthIndex(e->key, toChinaTime(m_frame.now()).year);
    // Keys with no month index for the current year, or not current now, are left out.
    if (!month || !isCurrentContract(ft, static_cast<uint16_t>(i), m_frame.now())) continue;
    months.emplace_back(*month, static_cast<uint16_t>(i));
  }
  // The pairs sort by month index and then by table index, so the first result (C1) is the nearest
  // month.
  std::stable_sort(months.begin(), months.end());
  std::vector<CodeRef> out;
  for (const auto& [month, index] : months) out.push_back(CodeRef::of(ft.entry(index)->key, index));
  return out;
}

bool UserBlocks::appendToBlock(const std::string& name, const std::vector<CodeRef>& entries) {
  MarketData* market = m_quote.market();
  ProfileFile& attributes = m_menus.blockAttributes();
  // No market data, an unknown name or an unresolvable file path adds nothing and returns false.
  if (!market || !attributes.hasKey(kUserBlockSection, name)) return false;
  const auto file = blockFilePath(m_frame.home(), attributes.getString(kUserBlockSection, name));
  if (!file) return false;
  std::vector<CodeRef> block = loadBlock(*file, market->tables(), BlockUse::Editing, m_frame.now());
  for (const CodeRef& e : entries) {
    // The same instrument with the same selector is in the block once.
    const bool present = std::any_of(block.begin(), block.end(), [&](const CodeRef& b) {
      return b.key == e.key && blockSelector(b) == blockSelector(e);
    });
    // New entries are appended after the existing ones in the order given. For example, a plain
    // entry (selector 0) and the same contract as C1 (selector 1) are different entries and can
    // both be stored.
    if (!present) block.push_back(e);
  }
  // The file is rewritten even when every entry was already present.
  return saveBlock(*file, block, market->tables());
}

void UserBlocks::boardEdited(const BoardList& list) {
  MarketData* market = m_quote.market();
  // Only an editable board is written, to the file of its block stem; a stem with no path writes
  // nothing.
  if (!market || !list.editable) return;
  if (const auto file = blockFilePath(m_frame.home(), list.blockStem)) saveBlock(*file, list.rows, market->tables());
}

std::string UserBlocks::newBlock(const std::vector<CodeRef>& entries) {
  MarketData* market = m_quote.market();
  if (!market) return {};
  InputRequest request;
  request.caption = kBlockCaption;
  request.prompt = "板块名(最多8个字节):";
  const auto name = m_frame.host().inputText(request);
  // A cancelled name prompt returns empty before any model is made.
  if (!name) return {};
  BlockSetupServices services;
  services.blockAttributes = &m_menus.blockAttributes();
  services.tables = &market->tables();
  services.home = m_frame.home();
  services.now = m_frame.now();
  services.host = &m_frame.host();
  services.takeNewBlockId = [this] { return m_menus.takeNewBlockId(); };
  services.blocksChanged = [this] { m_menus.RebuildUserBlocks(); };
  BlockSetupModel model(std::move(services));
  if (!model.create(*name)) return {};
  // Expanded entries go in with selector 0 and any other selector is kept, so a C2 row keeps
  // selector 2.
  for (const CodeRef& e : entries) model.add(e, blockSelector(e) == BlockSelector::kExpanded ? 0 : blockSelector(e));
  // With no entries the save is skipped, and the block stays as create left it.
  if (!entries.empty()) model.save();
  return model.blocks()[*model.current()];
}

bool UserBlocks::onCommand(uint32_t command) {
  MarketData* market = m_quote.market();
  if (command == kCmdBlockSetup) {
    // Without a dialog or market data the command is left unhandled, which matches commandState.
    if (!m_setupDialog || !market) return false;
    BlockSetupServices services;
    services.blockAttributes = &m_menus.blockAttributes();
    services.tables = &market->tables();
    services.home = m_frame.home();
    services.now = m_frame.now();
    services.host = &m_frame.host();
    services.takeNewBlockId = [this] { return m_menus.takeNewBlockId(); };
    services.blocksChanged = [this] { m_menus.RebuildUserBlocks(); };
    BlockSetupModel model(std::move(services));
    m_setupDialog(model);
    return true;
  }
  if (command == kCmdNewBlankBlock) {
    newBlock({});
    return true;
  }
  const bool rowCommand = command == kCmdAddToMainBlock || command == kCmdAddAllToMainBlock ||
                          (command >= kCmdAddRelativeFirst && command <= kCmdRelativeLast) ||
                          command == kCmdAddMainContract || command == kCmdBlockSave || command == kCmdBlockSaveAs;
  if (!rowCommand) return false;
  const auto selection = selectedRow();
  // A row command with no usable selection or no market data still counts as handled and does
  // nothing.
  if (!selection || !market) return true;
  // Save on an editable board writes the board back to its own block. On any other board, and for
  // Save As always, a new block is made from all the board's rows.
  if (command == kCmdBlockSave && selection->list->editable) {
    boardEdited(*selection->list);
    return true;
  }
  if (command == kCmdBlockSave || command == kCmdBlockSaveAs) {
    newBlock(selection->rows);
    return true;
  }
  const auto names = m_menus.blockAttributes().keys(kUserBlockSection);
  // The first "UserBlock" key receives every addition; with no key at all, the user is told to
  // create a block first.
  if (names.empty()) {
    m_frame.notices().show(kNoUserBlock);
    return true;
  }
  CodeRef row = selection->row;
  std::vector<CodeRef> add;
  if (command == kCmdAddToMainBlock) {
    setBlockSelector(row, 0);
    add.push_back(row);
  } else if (command == kCmdAddAllToMainBlock) {
    // A futures row goes in once, marked with the variety selector. A securities row brings every
    // row of the board, each with selector 0.
    if (row.key.isFutures()) {
      setBlockSelector(row, BlockSelector::kVariety);
      add.push_back(row);
    } else {
      add = selection->rows;
      for (CodeRef& r : add) setBlockSelector(r, 0);
    }
  } else {
    const std::vector<CodeRef> contracts = relativeContracts(row);
    if (command == kCmdAddMainContract) {
      // The contract with the largest open interest.
      const FuturesTable& ft = market->tables().futures();
      // best starts at -1, so a contract with open interest 0 still wins, and with no current
      // contracts nothing is added. Only a larger value replaces best, so for interests 500, 800,
      // 800 the first 800 (the nearer month) is kept.
      int32_t best = -1;
      for (const CodeRef& c : contracts) {
        const int32_t oi = ft.quote(c.index) ? ft.quote(c.index)->w[QuoteWord::kOpenInterest] : 0;
        if (oi > best) {
          best = oi;
          row = c;
        }
      }
      if (best < 0) return true;
      setBlockSelector(row, 0);
    } else {
      // C3 gives k = 2: the third-nearest current contract, stored with selector 3. Fewer than
      // three current contracts adds nothing.
      const size_t k = command - kCmdAddRelativeFirst;
      if (k >= contracts.size()) return true;
      row = contracts[k];
      setBlockSelector(row, static_cast<uint8_t>(k + 1));
    }
    add.push_back(row);
  }
  // The status pane names the block only when the write succeeded.
  if (appendToBlock(names.front(), add)) m_frame.setStatusText(kPaneMessage, "已加入" + names.front());
  return true;
}

std::optional<CommandState> UserBlocks::commandState(uint32_t command) const {
  const bool ready = m_quote.market() != nullptr;
  if (command == kCmdBlockSetup) return CommandState{ready && m_setupDialog != nullptr, false};
  if (command == kCmdNewBlankBlock) return CommandState{ready, false};
  const bool rowCommand = command == kCmdAddToMainBlock || command == kCmdAddAllToMainBlock ||
                          (command >= kCmdAddRelativeFirst && command <= kCmdRelativeLast) ||
                          command == kCmdAddMainContract || command == kCmdBlockSave || command == kCmdBlockSaveAs;
  if (!rowCommand) return std::nullopt;
  const auto selection = selectedRow();
  // The relative and main-contract commands also need a futures row selected.
  const bool futuresOnly = (command >= kCmdAddRelativeFirst && command <= kCmdRelativeLast) || command == kCmdAddMainContract;
  return CommandState{ready && selection && (!futuresOnly || selection->row.key.isFutures()), false};
}

}  // namespace qz
