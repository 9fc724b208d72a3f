// The look-up library in process, against servers that misbehave: one that
// never answers (the deadline), one that hangs up in the middle of a
// search, none at all; and a wait cut short by the caller (ESC).
#include <copycat/copycat.h>
#include <tests/support/zebra.h>

#include <gtest/gtest.h>

namespace {

TEST(LookUp, EveryWayAServerCanFailIsAFailureInWords) {
  LookupTimeoutMs = 300;
  SilentListener silent;
  ASSERT_TRUE(silent.Start());
  HangingUpServer hangingUp;
  ASSERT_TRUE(hangingUp.Start());
  const Isbn isbn = ParseIsbn("9780261102217");
  struct Case {
    int Port;
    const char* Problem;
  };
  const Case cases[] = {
      {silent.Port, "no answer within 1 second"},
      {hangingUp.Port, "Connection lost"},
      {FreeLoopbackPort(), "Connect failed"},
  };
  for (const Case& c : cases) {
    Target target;
    std::string problem;
    ASSERT_TRUE(TargetOfAddress("127.0.0.1:" + std::to_string(c.Port) + "/Default", target, problem));
    const LookupResult result = LookUpIsbn(target, isbn, nullptr);
    EXPECT_EQ(result.Status, LookupStatus::Failed) << c.Problem;
    EXPECT_EQ(result.Problem.rfind(c.Problem, 0), 0u) << c.Port << ": " << result.Problem;
  }
  // The caller cancels: the search ends at once, as cancelled.
  LookupTimeoutMs = 60000;
  Target target;
  std::string problem;
  ASSERT_TRUE(TargetOfAddress("http://127.0.0.1:" + std::to_string(silent.Port) + "/Default", target, problem));
  int asked = 0;
  const LookupResult cancelled = LookUpIsbn(target, isbn, nullptr, [&] { return ++asked == 3; });
  EXPECT_EQ(cancelled.Status, LookupStatus::Cancelled);
}

// yaz-ztest finds as many invented records as the term says: a short pick
// of them is fetched, each through the structure check; a database it does
// not have is a diagnostic in words.
TEST(LookUp, YazTestServerManyRecordsAndADiagnostic) {
  LookupTimeoutMs = 5000;
  ZtestServer ztest;
  ASSERT_TRUE(ztest.Start(testing::TempDir() + "ztest.log"));
  const Isbn isbn = ParseIsbn("9780261102217");
  Target target;
  std::string problem;
  ASSERT_TRUE(TargetOfAddress("127.0.0.1:" + std::to_string(ztest.Port) + "/Default", target, problem));
  LookupConnections kept;
  const LookupResult many = LookUpIsbn(target, isbn, &kept);
  ASSERT_EQ(many.Status, LookupStatus::Found) << many.Problem;
  EXPECT_GT(many.Hits, LookupRecordsAtMost);
  EXPECT_EQ(many.Records.size(), LookupRecordsAtMost);
  // The same connection serves the next search; once the server is gone,
  // the kept connection fails in words (no SIGPIPE ends the program) and
  // is dropped.
  EXPECT_EQ(LookUpIsbn(target, isbn, &kept).Status, LookupStatus::Found);
  ztest.Stop();
  EXPECT_EQ(LookUpIsbn(target, isbn, &kept).Status, LookupStatus::Failed);
  EXPECT_TRUE(kept.Kept.empty());
  ASSERT_TRUE(ztest.Start(testing::TempDir() + "ztest.log"));
  ASSERT_TRUE(TargetOfAddress("127.0.0.1:" + std::to_string(ztest.Port) + "/Nothing", target, problem));
  const LookupResult missing = LookUpIsbn(target, isbn, nullptr);
  EXPECT_EQ(missing.Status, LookupStatus::Failed);
  EXPECT_EQ(missing.Problem, "Database unavailable (Nothing)");
}

TEST(LookUp, TargetAddresses) {
  struct Case {
    const char* Address;
    bool Sound;
    TargetProtocol Protocol;
    const char* Kept;
  };
  const Case cases[] = {
      {"z3950://lx2.loc.gov:210/LCDB", true, TargetProtocol::Z3950, "lx2.loc.gov:210/LCDB"},
      {"lx2.loc.gov:210/LCDB", true, TargetProtocol::Z3950, "lx2.loc.gov:210/LCDB"},
      {"http://lx2.loc.gov:210/LCDB", true, TargetProtocol::Sru, "http://lx2.loc.gov:210/LCDB"},
      {"https://services.dnb.de/sru/dnb", true, TargetProtocol::Sru, "https://services.dnb.de/sru/dnb"},
      {"lx2.loc.gov/LCDB", false, TargetProtocol::Z3950, ""},
      {"lx2.loc.gov:210", false, TargetProtocol::Z3950, ""},
      {"host:21a/db", false, TargetProtocol::Z3950, ""},
      {"ftp://host:21/db", false, TargetProtocol::Z3950, ""},
      {"http://host:80/a b", false, TargetProtocol::Z3950, ""},
  };
  for (const Case& c : cases) {
    Target target;
    std::string problem;
    EXPECT_EQ(TargetOfAddress(c.Address, target, problem), c.Sound) << c.Address;
    if (!c.Sound) continue;
    EXPECT_EQ(target.Protocol, c.Protocol) << c.Address;
    EXPECT_EQ(target.Address, c.Kept) << c.Address;
  }
}

}  // namespace
