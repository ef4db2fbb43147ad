// The chart's Qt dialogs over their models: the pick maps back to the right formula whatever
// category is shown, OK copies the fields into the model, and the data window shows the model's
// cells and saves through the host.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTreeWidget>
#include <filesystem>
#include <unistd.h>

#include "chartview/chart_data_model.h"
#include "chartview/indicator_param_model.h"
#include "chartview/indicator_select_model.h"
#include "former/former_store.h"
#include "gui/chart_data_dialog.h"
#include "gui/indicator_param_dialog.h"
#include "gui/indicator_select_dialog.h"
#include "platform/china_time.h"
#include "platform/gbk_text.h"
#include "platform/scripted_host.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

void ensureApp() {
  // argc and argv are static because QApplication keeps references to them for its lifetime. The
  // application is created once and reused by every test.
  static int argc = 1;
  static char name[] = "qz_gui_tests";
  static char* argv[] = {name, nullptr};
  if (QCoreApplication::instance() == nullptr) new QApplication(argc, argv);
}

// The source literals are UTF-8, so they are converted explicitly for comparison with widget text.
QString qs(const char* s) { return QString::fromUtf8(s); }

TEST(ChartQtDialogs, SelectionPicksTheFormulaOfTheRowInTheShownCategory) {
  ensureApp();
  const fs::path dir = fs::temp_directory_path() / ("qz_gui_select_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  ASSERT_TRUE(FormerStore(dir).createEmpty());
  FormerStore store(dir);
  std::string text;
  for (const char* head : {"MA 10 移动平均线 0", "MACD 1 平滑异同平均 0", "MACDXT 20 MACD专家系统 0"}) {
    text += std::string("#Former{ ") + head + "\r\n#Sr{\r\nX:CLOSE;\r\n#Sr}\r\n#Former}\r\n";
  }
  // The text is converted to GBK before importing, and all three blocks must import.
  ASSERT_EQ(store.importText(utf8ToGbk(text)).ok, 3);
  const IndicatorSelectModel model(store, IndicatorSelectMode::Any, {});

  IndicatorSelectDialog dialog(model);
  auto* tree = dialog.findChild<QTreeWidget*>();
  auto* list = dialog.findChild<QTableWidget*>();
  ASSERT_TRUE(tree && list);
  EXPECT_EQ(list->rowCount(), 4) << "all formulas and MIKE2 at first";
  const auto experts = tree->findItems(qs("专家指示"), Qt::MatchExactly | Qt::MatchRecursive);
  ASSERT_EQ(experts.size(), 1);
  // Selecting the category narrows the list to MACDXT, and picked() gives an index into
  // model.items() rather than the visible row.
  tree->setCurrentItem(experts[0]);
  ASSERT_EQ(list->rowCount(), 1);
  EXPECT_EQ(list->item(0, 0)->text(), qs("MACDXT"));
  EXPECT_EQ(list->item(0, 2)->text(), qs("MACD专家系统"));
  list->selectRow(0);
  dialog.accept();
  ASSERT_TRUE(dialog.picked());
  EXPECT_EQ(model.items()[*dialog.picked()].name, "MACDXT");

  // Typing a name finds it in the whole list.
  IndicatorSelectDialog typed(model);
  auto* name = typed.findChild<QLineEdit*>();
  ASSERT_TRUE(name);
  // Lower-case "macd" picks MACD rather than MACDXT.
  name->setText(qs("macd"));
  // setText does not emit textEdited, so the signal is raised by hand to run the dialog's search.
  emit name->textEdited(name->text());  // as the user's typing signals it
  typed.accept();
  ASSERT_TRUE(typed.picked());
  EXPECT_EQ(model.items()[*typed.picked()].name, "MACD");
  fs::remove_all(dir);
}

TEST(ChartQtDialogs, ParameterFieldsKeepTheRangeAndOkCopiesThem) {
  ensureApp();
  // Two parameters start at 5 and 10, so there are two spin boxes.
  auto model = IndicatorParamModel::forVolume(5, 10, {{"MA1", rgb(1, 1, 1)}, {"MA2", rgb(2, 2, 2)}});
  ScriptedHost host;
  IndicatorParamDialog dialog(model, host);
  const auto fields = dialog.findChildren<QSpinBox*>();
  ASSERT_EQ(fields.size(), 2);
  EXPECT_EQ(fields[0]->value(), 5);
  // The spin box clamps 9999 to its maximum, which reaches the model as 500 only after accept, as
  // the parameter text shows.
  fields[0]->setValue(9999);
  fields[1]->setValue(20);
  EXPECT_EQ(model.params()[1].value, 10) << "nothing reaches the model before OK";
  dialog.accept();
  EXPECT_EQ(model.parameterText(), "500PMA;20PMA;");
}

TEST(ChartQtDialogs, DataWindowShowsTheCellsAndSavesThroughTheHost) {
  ensureApp();
  ChartDataSource s;
  s.market = 0x11;
  s.code = "600000";
  // With priceDivisor 100, the close 1002 displays as "10.02".
  s.priceDivisor = 100;
  s.periodTitle = "日线";
  s.bars = {{static_cast<int32_t>(chinaDayStart(20240315)), 1015, 1016, 1001, 1002, 6789, 0}};
  const ChartDataModel model(s);
  ScriptedHost host;
  ChartDataDialog dialog(model, host);
  auto* table = dialog.findChild<QTableWidget*>();
  ASSERT_TRUE(table);
  ASSERT_EQ(table->columnCount(), 6);
  EXPECT_EQ(table->horizontalHeaderItem(4)->text(), qs("收盘"));
  EXPECT_EQ(table->item(0, 0)->text(), qs("2024-03-15"));
  EXPECT_EQ(table->item(0, 4)->text(), qs("10.02"));
  QPushButton* save = nullptr;
  for (auto* b : dialog.findChildren<QPushButton*>()) {
    if (b->text() == qs("保存")) save = b;
  }
  ASSERT_TRUE(save);
  // The scripted host records the save request and cancels it. The suggested name joins the market
  // prefix, the code and the period title.
  save->click();
  ASSERT_EQ(host.fileRequests.size(), 1u) << "cancelled by the scripted host, but asked";
  EXPECT_EQ(host.fileRequests[0].fileName, "sh_600000_日线");
}

}  // namespace
}  // namespace qz
