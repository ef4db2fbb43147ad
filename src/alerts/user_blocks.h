#pragma once
// The user blocks of the main frame: the block set-up dialog ("自选板块设定"), and the board
// commands that fill blocks: "加入主自选板" (34934, the selected row into the first block),
// "全部合约加入主自选板" (34948, the row's whole variety), "C1加入".."C12加入" (34935..34946, the
// variety's k-th current contract as series k), "主力合约加入" (34947, the variety's main
// contract), "新建空白自选板" (34932), "板块保存" (33170) and "板块另存" (34931). A user-block
// board that the user edits (Delete, an instrument from the code finder) is saved at once.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/frame_component.h"
#include "market/code_records.h"

namespace qz {

class CMainFrame;
class QuoteConnection;
class QuoteMenus;
class BlockSetupModel;
struct BoardList;

constexpr uint32_t kCmdBlockSetup = 36130;  // "自选板块设定"
inline constexpr const char* kNoUserBlock = "还没有自选板块, 请先新建一个。";

class UserBlocks : public FrameComponent {
 public:
  UserBlocks(CMainFrame& frame, QuoteConnection& quote, QuoteMenus& menus);

  // The set-up dialog over its model (none: the command is disabled).
  void setSetupDialog(std::function<void(BlockSetupModel&)> dialog) { m_setupDialog = std::move(dialog); }
  // Appends entries to a block (by its "UserBlock" name) and saves it; false when it is unknown.
  bool appendToBlock(const std::string& name, const std::vector<CodeRef>& entries);
  // A user-block board changed its rows: its file follows.
  void boardEdited(const BoardList& list);
  // Makes a block with these entries, asking for its name; its name, or empty when none.
  std::string newBlock(const std::vector<CodeRef>& entries);

  // FrameComponent
  void contributeMenus(MenuBarModel& menus) override;
  bool onCommand(uint32_t command) override;
  std::optional<CommandState> commandState(uint32_t command) const override;

 private:
  struct Selection {
    std::vector<CodeRef> rows;
    CodeRef row;
    const BoardList* list = nullptr;
  };
  std::optional<Selection> selectedRow() const;
  std::vector<CodeRef> relativeContracts(const CodeRef& row) const;

  CMainFrame& m_frame;
  QuoteConnection& m_quote;
  QuoteMenus& m_menus;
  std::function<void(BlockSetupModel&)> m_setupDialog;
};

}  // namespace qz
