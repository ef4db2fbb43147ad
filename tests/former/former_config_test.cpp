// former.cfg (categories) and FormFun.cfg (the function catalogue), parsed texts and shipped files.
#include "former/former_config.h"
#include "former/formula_vocabulary.h"
#include "former/function_catalogue.h"
#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qz {
namespace {

// The shipped data is read from the source tree, so the build must define QZ_SOURCE_DIR.
const std::string kDataDir = std::string(QZ_SOURCE_DIR) + "/data/former/";

// Test texts are written in UTF-8 but converted to GBK before loading, so the parser sees the same
// bytes as in the shipped files.
ProfileFile profileOf(const std::string& utf8) {
  ProfileFile p;
  p.loadFromBytes(utf8ToGbk(utf8));
  return p;
}

TEST(FormerConfig, CategoriesSubTypesAndSpecialFormers) {
  FormerConfig config;
  // The bad entries are dropped rather than failing the load: 坏的=F has no code, 无效=x is not a
  // number, and the key abc is not numeric. That leaves three categories, two sub-types and two
  // special formers.
  config.load(profileOf(
      "[总类]\r\n技术指标=T,0\r\n专家系统=F,20\r\n坏的=F\r\n用户指标=F;30\r\n"
      "[技术指标]\r\n趋向指标=1\r\n反趋向指标=2\r\n无效=x\r\n"
      "[SpecialFormer]\r\n5000=10 TOW 宝塔线\r\n5004=8 MIKE2 一个很长很长很长的描述文字\r\nabc=1 X Y\r\n"));
  ASSERT_EQ(config.categories().size(), 3u);
  const FormerCategory& tech = config.categories()[0];
  EXPECT_TRUE(tech.hasSubTypes());
  ASSERT_EQ(tech.subTypes.size(), 2u);
  EXPECT_EQ(tech.subTypes[1].name, "反趋向指标");
  EXPECT_EQ(tech.subTypes[1].type, 2);
  // Any single separator character is accepted between the flag and the code.
  EXPECT_EQ(config.categories()[2].type, 30);
  // The sub-type codes 1 and 2 stand in for the first category's own 0. They are joined by the
  // plain codes 20 and 30.
  EXPECT_EQ(config.knownTypes(), (std::vector<int>{1, 2, 20, 30}));
  EXPECT_EQ(config.typeName(2), "反趋向指标");
  EXPECT_EQ(config.typeName(20), "专家系统");
  EXPECT_FALSE(config.typeName(0).has_value()) << "a category with sub-types names no formula type itself";

  ASSERT_EQ(config.specialFormers().size(), 2u);
  const SpecialFormerRecord& mike = config.specialFormers()[1];
  EXPECT_EQ(mike.key, 5004);
  EXPECT_EQ(mike.type, 8);
  // The name is a fixed-size array, so fixedField is given its size to read the text out of it.
  EXPECT_EQ(fixedField(mike.name, sizeof(mike.name)), "MIKE2");
  // The description is cut to 21 bytes at a character boundary: ten GBK characters.
  EXPECT_EQ(gbkToUtf8(fixedField(mike.description, sizeof(mike.description))), "一个很长很长很长的描");
}

TEST(FormerConfig, MissingFileLeavesNoCategories) {
  FormerConfig config;
  // A path that cannot be read makes load return false.
  EXPECT_FALSE(config.load("/nonexistent/former.cfg"));
  EXPECT_TRUE(config.categories().empty());
}

TEST(FormerConfig, ShippedFileNamesTheTypeOfEverySystemFormula) {
  FormerConfig config;
  ASSERT_TRUE(config.load(kDataDir + "former.cfg"));
  const std::vector<int> known = config.knownTypes();
  const std::optional<std::string> text = readWholeFile(kDataDir + "sysformer.txt");
  ASSERT_TRUE(text);
  size_t at = 0;
  int blocks = 0;
  // Each block header starts with the nine bytes "#Former{ ", followed by the name and then the
  // type. For example, "#Former{ T1 30 test 0" gives the name T1 and the type 30.
  while ((at = text->find("#Former{ ", at)) != std::string::npos) {
    at += 9;
    const size_t nameEnd = text->find(' ', at);
    // atoi reads the digits just past the space that ends the name and stops at the next space.
    const int type = std::atoi(text->c_str() + nameEnd + 1);
    EXPECT_NE(std::find(known.begin(), known.end(), type), known.end())
        << text->substr(at, nameEnd - at) << " has type " << type;
    ++blocks;
  }
  // This guards against a file with no blocks, which would otherwise pass the loop with nothing
  // checked.
  EXPECT_GT(blocks, 0);
  EXPECT_TRUE(config.typeName(26).has_value());
  EXPECT_TRUE(config.typeName(30).has_value());
}

TEST(FunctionCatalogue, FieldsGroupsAndRejectedEntries) {
  FormulaFunctionCatalogue cat;
  // The REF line uses tabs and double spaces, and both are accepted as separators. Three lines are
  // rejected: 2500 has a 17-character identifier, x is not a number, and 2502 lacks fields. Three
  // functions are loaded.
  cat.load(profileOf("[FunType]\r\n引用函数=0\r\n数学函数=1\r\n[FunName]\r\n"
                     "2106=0\t向前引用  REF\tREF(X,N) N周期前的X值\r\n"
                     "2410=1 绝对值 ABS ABS(X)\r\n"
                     "2500=1 太长 ABCDEFGHIJKLMNOPQ 十七个字符\r\n"
                     "2501=1 刚好 ABCDEFGHIJKLMNOP 十六个字符\r\n"
                     "x=1 坏的 BAD 说明\r\n2502=1 缺字段\r\n"));
  // Groups come back in file order, with their values 0 and 1 used as indices.
  EXPECT_EQ(cat.groups(), (std::vector<std::string>{"引用函数", "数学函数"}));
  ASSERT_EQ(cat.functions().size(), 3u);
  const FormulaFunctionEntry* ref = cat.byId(2106);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->group, 0);
  EXPECT_EQ(ref->name, "向前引用");
  EXPECT_EQ(ref->idString, "REF");
  EXPECT_EQ(ref->help, "REF(X,N) N周期前的X值");
  // Group 1 holds 2410 and 2501.
  EXPECT_EQ(cat.inGroup(1).size(), 2u);
  EXPECT_EQ(cat.byId(2500), nullptr) << "an identifier string of 17 characters is not loaded";
  EXPECT_NE(cat.byId(2501), nullptr);
  EXPECT_EQ(cat.rejected().size(), 3u);
}

TEST(FunctionCatalogue, ShippedFileListsEveryFunctionOfTheLanguage) {
  FormulaFunctionCatalogue cat;
  ASSERT_TRUE(cat.load(kDataDir + "FormFun.cfg"));
  // The shipped file must parse with no rejected line.
  EXPECT_TRUE(cat.rejected().empty());
  std::set<int> listed;
  for (const FormulaFunctionEntry& e : cat.functions()) {
    // The identifier string is what users type: it must name this very function.
    const std::optional<FormulaKeyword> k = formulaKeyword(e.idString);
    ASSERT_TRUE(k.has_value()) << e.idString;
    EXPECT_EQ(k->code, TOK_FUNC) << e.idString;
    EXPECT_EQ(k->value, e.id) << e.idString;
    EXPECT_LT(static_cast<size_t>(e.group), cat.groups().size()) << e.idString;
    EXPECT_FALSE(e.help.empty()) << e.idString;
    // set::insert reports false for an id already present, which catches duplicate entries.
    EXPECT_TRUE(listed.insert(e.id).second) << "listed twice: " << e.idString;
  }
  // This range covers the function codes. Every code the vocabulary treats as a function must
  // appear in the catalogue, apart from the one excluded below.
  for (int id = 2000; id < 2600; ++id) {
    // BARSLASTCOUNT has no rule in the interpreter (it always gives 0), so it is not offered.
    if (!isFormulaFunction(id) || id == 2187) continue;
    EXPECT_TRUE(listed.count(id)) << "missing " << formulaFunctionName(id);
  }
}

}  // namespace
}  // namespace qz
