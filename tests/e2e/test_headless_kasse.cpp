// brixola-headless served by brixola-kasse over a pseudo-terminal pair that the emulator
// creates: a whole session for each register type, and bad operator input while the register
// is being served.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "e2e/kasse_session.h"
#include "childprocess.h"
#include "settings/globdef.h"

namespace brixola::e2e {
namespace {

using Lines = std::vector<std::string>;

class HeadlessWithKasse : public ::testing::TestWithParam<int> {};

TEST_P(HeadlessWithKasse, ServesBookingsOrdersCancellationsAndTables) {
  const auto typ = static_cast<uint8_t>(GetParam());
  const bool block = typ == 2;
  Session s(typ);
  ASSERT_FALSE(s.pty.empty()) << s.Dump();

  s.headless->Write("book 5 7 42 1\nbook 6 8 43 2\nbook 7 9 44 3\n");
  ASSERT_EQ(s.List("queue"), (Lines{"005000070004200001+0000001", "006000080004300002+0000001",
                                    "007000090004400003+0000001"}))
      << s.Dump();
  ASSERT_TRUE(s.Kasse("sync 20000", block ? "<- EOT" : "<- ACK")) << s.Dump();

  // The bookings, oldest first.
  ASSERT_TRUE(s.Kasse("fetch 3", "fetched 3 booking(s)")) << s.Dump();
  std::string out = s.kasse->Out();
  const char* expected[3][2] = {{"service 005, table 00007, PLU 00042, quantity 00001",
                                 "waiter 5, table 7, PLU 42, quantity 1"},
                                {"service 006, table 00008, PLU 00043, quantity 00002",
                                 "waiter 6, table 8, PLU 43, quantity 2"},
                                {"service 007, table 00009, PLU 00044, quantity 00003",
                                 "waiter 7, table 9, PLU 44, quantity 3"}};
  std::size_t last = 0;
  for (auto& e : expected) {
    std::size_t at = out.find(std::string("booking: ") + e[block ? 1 : 0]);
    ASSERT_NE(at, std::string::npos) << e[block ? 1 : 0] << "\n" << s.Dump();
    EXPECT_GT(at, last);
    last = at;
  }
  EXPECT_EQ(s.List("queue"), Lines{});
  if (!block) {
    EXPECT_TRUE(s.Logged("Meldung abgesetzt \"005000070004200001+0000001\"")) << s.Dump();
    EXPECT_TRUE(s.Logged("Meldung abgesetzt \"007000090004400003+0000001\"")) << s.Dump();
  }

  // An order and a cancellation, with their replies.
  if (block) {
    ASSERT_TRUE(s.Kasse("posting 5 42 3", "posting reply: waiter 5, quantity byte 0")) << s.Dump();
    EXPECT_TRUE(s.Logged("Debit Bezug -> S: 5 PLU: 42 Anz: 3")) << s.Dump();
    ASSERT_TRUE(s.Kasse("posting 5 42 -2", "posting reply: waiter 5, quantity byte 0")) << s.Dump();
    EXPECT_TRUE(s.Logged("Storno -> S: 5 PLU: 42 Anz: 2")) << s.Dump();
  } else {
    ASSERT_TRUE(s.Kasse("order 7 42 3", "<- ACK")) << s.Dump();
    EXPECT_TRUE(s.Logged("Bestellung : Kellner 007, Artikel 00042, +00003 Stück")) << s.Dump();
    ASSERT_TRUE(
        s.Kasse("cancel 7 42 2", "cancellation reply: waiter 007, article 00042, quantity 00002\n"))
        << s.Dump();
    EXPECT_TRUE(s.Logged("Storno : Kellner 007, Artikel 00042, -00002 Stück")) << s.Dump();
    ASSERT_TRUE(s.Kasse("cancel 7 42 5", "quantity 00000 (refused)")) << s.Dump();
    EXPECT_TRUE(s.Logged("Storno ERROR : Kellner 007, Artikel 00042, -00005 Stück")) << s.Dump();
  }

  // A table occupied and freed (register type 1 only logs it).
  ASSERT_TRUE(s.Kasse("table 5 12", block ? "table reply" : "<- ACK")) << s.Dump();
  EXPECT_TRUE(s.Logged(block ? "Tisch Belegen -> S: 5 Tisch: 12"
                             : "Tisch Anmelden : Kellner 005, Tisch 00012 - T00500012"))
      << s.Dump();
  EXPECT_EQ(s.List("tables"), typ == 1 ? Lines{} : Lines{"T:0012 - S:5"}) << s.Dump();
  ASSERT_TRUE(s.Kasse("free 12", block ? "table reply" : "<- ACK")) << s.Dump();
  EXPECT_TRUE(
      s.Logged(block ? "Tisch Freigeben -> Tisch: 12" : "Tisch Abmelden : Tisch 00012 - T00000012"))
      << s.Dump();
  EXPECT_EQ(s.List("tables"), Lines{}) << s.Dump();

  s.kasse->Write("quit\n");
  EXPECT_EQ(s.kasse->WaitExit(), 0) << s.Dump();
  EXPECT_EQ(s.kasse->Err(), "");
  s.headless->Write("quit\n");
  EXPECT_EQ(s.headless->WaitExit(), 0) << s.Dump();
  EXPECT_EQ(s.headless->Err(), "");
}

INSTANTIATE_TEST_SUITE_P(
    RegisterTypes, HeadlessWithKasse, ::testing::Values(0, 1, 2), [](const auto& info) {
      return std::string(info.param == 0 ? "Brixola" : info.param == 1 ? "Ventra" : "Tarvenik");
    });

TEST(HeadlessInput, BadInputIsRefusedOrClampedWhileTheRegisterIsServed) {
  Session s(1);
  ASSERT_FALSE(s.pty.empty()) << s.Dump();
  s.headless->Write("frobnicate\n");
  s.headless->Write("book 5 7\n");
  s.headless->Write("book 5 x 42 1\n");
  s.headless->Write("book 1 1 100000 1\n");  // a PLU above 99999 cannot be written
  s.headless->Write(std::string("\x00\xff\x01\x02junk\r\n\xfe\xfe\n", 13));
  s.headless->Write(std::string(5000, 'A') + "\n");
  s.headless->Write("free\nfree abc\ntables now\n");
  s.headless->Write("book 500 -3 99999 1000\n");  // clamped to 99, 0, 99999, 99
  EXPECT_TRUE(s.Logged("PLU 100000 hat mehr als 5 Stellen - Buchung nicht gesendet !")) << s.Dump();
  EXPECT_EQ(s.List("queue"), Lines{"099000009999900099+0000001"}) << s.Dump();
  for (const char* error :
       {"unbekannter Befehl: frobnicate", "zu wenige Angaben", "TISCH ist keine Zahl: x",
        "unbekannter Befehl: \\x00\\xFF\\x01\\x02junk", "Zeile länger als", "free TISCH",
        "TISCH ist keine Zahl: abc", "tables erwartet keine Angaben"}) {
    EXPECT_TRUE(s.headless->WaitErr(error)) << error << "\n" << s.Dump();
  }

  // The end of its input does not stop the simulator: the register is still served.
  s.headless->CloseStdin();
  ASSERT_TRUE(s.Kasse("sync 20000", "<- ACK")) << s.Dump();
  ASSERT_TRUE(s.Kasse("fetch 1", "fetched 1 booking(s)")) << s.Dump();
  EXPECT_NE(s.kasse->Out().find("booking: service 099, table 00000, PLU 99999, quantity 00099"),
            std::string::npos);
  ASSERT_TRUE(s.Kasse("poll", "<- ACK")) << s.Dump();

  s.headless->Signal(SIGTERM);
  EXPECT_EQ(s.headless->WaitExit(), 0) << s.Dump();
}

TEST(HeadlessStart, MissingSettingsAreCreatedAndAPortThatCannotOpenEndsTheProgram) {
  TempDir dir;
  Process p({kBin + "/brixola-headless"}, dir.path(),
            {"BRIXOLA_COM1=" + dir.path() + "/no-such-device"});
  EXPECT_EQ(p.WaitExit(), 2);
  EXPECT_NE(p.Err().find("Neue Konfiguration erstellt !\nFehler beim öffnen !\n"),
            std::string::npos)
      << p.Err();
  std::ifstream cfg(dir.path() + "/Brixola.CFG", std::ios::binary | std::ios::ate);
  EXPECT_EQ(cfg.tellg(), 55);
}

TEST(HeadlessStart, PortNumberZeroCannotAskAndFails) {
  TempDir dir;
  TKonfig k = KonfigDefault;
  k.ComNr = 0;
  SaveConfig(k, dir.path() + "/Brixola.CFG");
  Process p({kBin + "/brixola-headless"}, dir.path());
  EXPECT_EQ(p.WaitExit(), 2);
  // stderr is read by another thread: wait for the text rather than look once.
  EXPECT_TRUE(p.WaitErr("Fehler beim öffnen !").has_value()) << p.Err();
  EXPECT_EQ(p.Err().find("Neue Konfiguration"), std::string::npos) << p.Err();
}

TEST(HeadlessStop, InterruptEndsItCleanly) {
  Session s(0);
  ASSERT_FALSE(s.pty.empty()) << s.Dump();
  ASSERT_TRUE(s.Kasse("sync 20000", "<- ACK")) << s.Dump();
  s.headless->Signal(SIGINT);
  EXPECT_EQ(s.headless->WaitExit(), 0) << s.Dump();
}

}  // namespace
}  // namespace brixola::e2e
