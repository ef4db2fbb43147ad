/*
 * Drives LoginDialog against a temporary GBK profile that lists two servers, a transport whose
 * options dialog can rewrite that profile on disk, and a UI that records the text window it is
 * asked to show. Each test builds the dialog from the fixture's loaded profile. It then checks the
 * rows, the selection, when the file is written, the refill after comm options, or the disclaimer
 * text.
 */
#include "quote/login_dialog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_util.h"
#include "platform/gbk_text.h"
#include "platform/profile_file.h"
#include "quote/session_ui.h"
#include "quote/transport/transport.h"

namespace qz {
namespace {

namespace fs = std::filesystem;

struct EditingTransport : Transport {
  fs::path profilePath;
  bool change = false;
  bool init(const fs::path&) override { return true; }
  bool connect(const ConnectParams&) override { return false; }
  void sendData(uint32_t, std::string_view) override {}
  void disconnect(uint32_t) override {}
  void closeAll() override {}
  void sendAliveSign() override {}
  bool setCommOptions(const std::string& section) override {
    // Returns false, meaning nothing changed, unless the test sets change. In that case it edits
    // the ini on disk, so the dialog must reread the file to see the third server.
    if (!change) return false;
    ProfileFile p(profilePath);  // the options dialog writes the file itself
    p.writeInt(section, "可选站数", 3);
    p.writeString(section, "Name2", "新增主站");
    return true;
  }
};

struct TextUi : SessionUi {
  std::string caption, text;
  bool runLoginDialog(LoginDialog&) override { return false; }
  void showConnectingDialog(const ConnectingDialogState*) override {}
  void showServerMessage(const std::string&) override {}
  void closeServerMessage() override {}
  void showTextWindow(const std::string& c, const std::string& t) override {
    caption = c;
    text = t;
  }
};

struct LoginFixture : ::testing::Test {
  // Named by process id so that concurrent runs do not share a directory; SetUp and TearDown both
  // remove it.
  fs::path home = fs::temp_directory_path() / ("qz_login_" + std::to_string(::getpid()));
  EditingTransport transport;
  TextUi ui;
  ProfileFile profile;
  void SetUp() override {
    fs::remove_all(home);
    // 当前站=1 makes the second server, " 2\t北京联通", the initial selection.
    writeFileAtomic(home / "qzterm.ini",
                    utf8ToGbk("[行情主站]\r\n可选站数=2\r\nName0=上海电信\r\nName1=北京联通\r\n当前站=1\r\n"));
    profile.load(home / "qzterm.ini");
    transport.profilePath = home / "qzterm.ini";
  }
  void TearDown() override { fs::remove_all(home); }
};

TEST_F(LoginFixture, ListsTheServersAndWritesTheChoiceOnlyWhenItChanged) {
  LoginDialog dialog(profile, transport, ui, home);
  EXPECT_EQ(dialog.caption(), "朔衡信息 新一代财经资讯系统 V4.36");
  EXPECT_EQ(dialog.rows(), (std::vector<std::string>{" 1\t上海电信", " 2\t北京联通"}));
  EXPECT_EQ(dialog.selected(), 1);
  struct stat before {};
  ::stat((home / "qzterm.ini").c_str(), &before);
  EXPECT_TRUE(dialog.onConnect());  // unchanged: the file is not touched
  struct stat after {};
  ::stat((home / "qzterm.ini").c_str(), &after);
  // Equal inodes show that connecting with an unchanged choice did not replace the file with a new
  // one.
  EXPECT_EQ(before.st_ino, after.st_ino);
  dialog.select(0);
  // Because select(7) is ignored, the selection stays at 0, and 0 is what connecting then writes.
  dialog.select(7);  // out of range: ignored
  dialog.onConnect();
  EXPECT_EQ(ProfileFile(home / "qzterm.ini").getInt("行情主站", "当前站"), 0);
}

TEST_F(LoginFixture, CommOptionsRefillTheListAndAreReported) {
  LoginDialog dialog(profile, transport, ui, home);
  dialog.onCommOptions();
  EXPECT_FALSE(dialog.commOptionsChanged());
  transport.change = true;
  dialog.onCommOptions();
  EXPECT_TRUE(dialog.commOptionsChanged());
  ASSERT_EQ(dialog.rows().size(), 3u);
  EXPECT_EQ(dialog.rows()[2], " 3\t新增主站");
  // Refilling the list keeps the selection on the second server.
  EXPECT_EQ(dialog.selected(), 1);
}

TEST_F(LoginFixture, DisclaimerShowsDeclareTxtOfTheHome) {
  LoginDialog dialog(profile, transport, ui, home);
  dialog.onDisclaimer();
  EXPECT_EQ(ui.caption, "免责声明");
  EXPECT_NE(ui.text.find("Declare.txt"), std::string::npos);  // missing file: said so
  writeFileAtomic(home / "Declare.txt", utf8ToGbk("风险自担"));
  dialog.onDisclaimer();
  // The text comes from the home's Declare.txt, written in GBK and compared here as UTF-8.
  EXPECT_EQ(ui.text, "风险自担");
}

}  // namespace
}  // namespace qz
