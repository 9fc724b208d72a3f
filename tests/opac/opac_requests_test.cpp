// The web catalog under what a network sends it: requests made to do harm
// or simply wrong, a writer committing while pages are read, and fifty
// clients at once. Every answer is read back over a plain socket.
#include "opac_server.h"

#include <atomic>
#include <mutex>

namespace opac_test {
namespace {

// Each test gets a demo library and a server process of its own, built in SetUp. The tests send
// bytes over plain sockets, or run the build's tools beside the server, and check the status and
// text that come back. Several then call ExpectStillServing to show that the same process still
// answers. Tests that damage or mark a library file do it under the running server and put the
// file back before asking again.
class OpacRequests : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order, so Server stops its process before Dir, which holds
  // the folder it runs in, is destroyed.
  TempDir Dir{"shelvox-opac"};
  OpacServer Server;
  std::string Lib;

  void SetUp() override {
    ASSERT_TRUE(MakeLibrary(Dir.Path, {DemoCsv()}));
    Lib = Dir.Path + "/lib";
    ASSERT_TRUE(StartOpac(Lib, Server));
  }

  // The server still answers a plain search, with its result.
  void ExpectStillServing(const std::string& after) {
    // The title is checked as well as the status, since an empty result list could also come with
    // a 200.
    const std::string answer = Get(Server.Port, "/search?type=keyword&q=sea");
    EXPECT_EQ(StatusOf(answer), 200) << "after " << after;
    EXPECT_NE(answer.find("The Old Man and the Sea"), std::string::npos) << "after " << after;
  }
};

// The target goes in as written, so a case can send broken percent sequences. Connection: close
// matters because Exchange reads until the server closes or ten seconds pass.
std::string Request(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

TEST_F(OpacRequests, BadRequestsGetAnErrorAndTheServerGoesOn) {
  std::string flood = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  // Each line is 53 to 56 bytes long, so the 4000 of them come to about 223,000 bytes of header.
  for (int i = 0; i < 4000; ++i) flood += "X-Flood-" + std::to_string(i) + ": " + std::string(40, 'v') + "\r\n";
  flood += "\r\n";
  struct Case {
    const char* What;
    std::string Bytes;
    int Status;
  };
  // The two long addresses are told apart by status: 20,000 letters fail as an address (414), 101
  // letters only as a search text (400). In the UTF-8 rows, C3 needs a continuation byte but 28 is
  // a plain "(", and C0 AF spells "/" in two bytes where one is the only valid form.
  const Case cases[] = {
      {"a path up out of the site", Request("/../SHLV.CNF"), 404},
      {"a path up, percent-encoded", Request("/%2e%2e/%2e%2e/etc/passwd"), 404},
      {"a file of the library by name", Request("/SHLVBOOK.DAT"), 404},
      {"an over-long address", Request("/search?q=" + std::string(20000, 'a')), 414},
      {"an over-long search text", Request("/search?q=" + std::string(101, 'a')), 400},
      {"a bare % at the end", Request("/search?q=sea%"), 400},
      {"% without hex digits", Request("/search?q=%G1sea"), 400},
      {"invalid UTF-8", Request("/search?q=%C3%28"), 400},
      {"a lone continuation byte", Request("/search?q=%80"), 400},
      {"an overlong UTF-8 form", Request("/search?q=%C0%AF"), 400},
      {"a place that is no key", Request("/search?q=sea&after=xyz"), 400},
      {"an unknown catalog", Request("/search?type=shelf&q=sea"), 400},
      {"a browse from two letters", Request("/browse?type=title&letter=AB"), 400},
      {"an item that is not there", Request("/item?ref=99999"), 404},
      {"a header flood", flood, 431},
      {"a method that writes", "POST /search HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\nConnection: close\r\n\r\nq=sea", 405},
      {"a request line that is no HTTP", "HELLO WORLD\r\n\r\n", 400},
      {"a header line without a colon", "GET / HTTP/1.1\r\nHost 127.0.0.1\r\n\r\n", 400},
  };
  for (const Case& c : cases) {
    const std::string answer = Exchange(Server.Port, c.Bytes);
    EXPECT_EQ(StatusOf(answer), c.Status) << c.What << ": " << answer.substr(0, 300);
    // Nothing of the library's files in any answer.
    EXPECT_EQ(answer.find("SHLVBOOK"), std::string::npos) << c.What;
    // A line starting this way would come from /etc/passwd, which the percent-encoded path asks
    // for.
    EXPECT_EQ(answer.find("root:"), std::string::npos) << c.What;
    // Asked after each case rather than once at the end, so a failure names the request that
    // caused it.
    ExpectStillServing(c.What);
  }
}

TEST_F(OpacRequests, AnAnsweredRequestKeepsItsConnectionForTheNext) {
  // Two requests on one connection, the second asking to close it after.
  const std::string answer =
      Exchange(Server.Port, "GET /search?type=keyword&q=sea HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" +
                                Request("/item?ref=16"));
  // The search starts at 1 to step over the first answer's own status line at position 0.
  const size_t second = answer.find("HTTP/1.1 200", 1);
  EXPECT_EQ(StatusOf(answer), 200);
  ASSERT_NE(second, std::string::npos) << answer.substr(0, 500);
  EXPECT_NE(answer.find("The Old Man and the Sea"), std::string::npos);
  EXPECT_NE(answer.find("Five volumes in one", second), std::string::npos);
  // Equal positions mean that the first answer carries no such header: it must not announce a
  // close while another request is waiting.
  EXPECT_EQ(answer.find("Connection: close"), answer.find("Connection: close", second));
}

TEST_F(OpacRequests, AWritersCommitsAreSeenByTheNextRequestAndNeverHalfMade) {
  // Items filed after every title of the demo library, one import each.
  constexpr int Items = 12;
  // The zero keeps filing order equal to number order: without it "10" would file before "2", and
  // checkList compares by position.
  auto title = [](int i) { return "Zygote notes " + std::string(i < 10 ? "0" : "") + std::to_string(i); };
  for (int i = 1; i <= Items; ++i) {
    std::ofstream(Dir.Path + "/item" + std::to_string(i) + ".csv")
        << "refno,date,author,title,publisher,copyright,source,cost,notes1,notes2,classno,callletters,"
           "subject1,subject2,subject3,subject4,subject5\r\n"
        << "," << "1993-01-01,\"Writer, Wendy\"," << title(i) << ",Press,1993,Gift,1.00,Note " << i
        << ",Second line,500,,ZYGOTES " << i << " A,ZYGOTES " << i << " B,,,\r\n";
  }

  // The items a list shows must be the first k of them, each whole.
  std::atomic<bool> writing{true};
  std::atomic<int> pagesRead{0};
  // Taken before adding to seenWrong. The check at the end reads the list without it, because the
  // reader has been joined by then.
  std::mutex failures;
  std::vector<std::string> seenWrong;
  // Before the first of them the search shows the catalog's last title.
  auto zygotes = [](const std::string& list) {
    std::vector<std::string> shown;
    for (const std::string& t : TextsOf(list, "<span class=\"title lead\">"))
      if (t.rfind("Zygote", 0) == 0) shown.push_back(t);
    return shown;
  };
  auto checkList = [&](const std::string& list) {
    const std::vector<std::string> shown = zygotes(list);
    // Any length passes, as the reader cannot know how many imports are done, but there may be no
    // gap. If 02 were missing, 03 would stand at index 1 and be noted as "at 2".
    for (size_t i = 0; i < shown.size(); ++i) {
      if (shown[i] == title(static_cast<int>(i) + 1)) continue;
      std::lock_guard<std::mutex> hold(failures);
      seenWrong.push_back("list: " + shown[i] + " at " + std::to_string(i + 1));
    }
    std::smatch m;
    // A named copy, because the match holds iterators into the string it searched. The link must
    // be read from m before rest is replaced by the suffix.
    std::string rest = list;
    while (std::regex_search(rest, m, std::regex("<a href=\"(/item\\?ref=[0-9]+)\">Zygote"))) {
      const std::string card = Get(Server.Port, m[1].str());
      // The second note and the subjects come from different columns of the CSV, so a record with
      // only some of its fields in place is noticed.
      const bool whole = StatusOf(card) == 200 && card.find("ZYGOTES") != std::string::npos &&
                         TextsOf(card, "<li>").size() == 2 && card.find("Second line") != std::string::npos;
      if (!whole) {
        std::lock_guard<std::mutex> hold(failures);
        seenWrong.push_back("card: " + BodyOf(card).substr(0, 2000));
      }
      rest = m.suffix();
    }
  };
  std::thread reader([&] {
    // The flag is looked at between pages, so the join below waits for the page in progress at
    // most.
    for (int n = 0; n < 2000 && writing; ++n) {
      checkList(BodyOf(Get(Server.Port, "/search?type=title&q=zygote")));
      ++pagesRead;
    }
  });

  const std::string import = TestBinaryDir() + "/tools/shelvox-import/shelvox-import";
  for (int i = 1; i <= Items; ++i) {
    std::string out;
    ASSERT_EQ(RunCommandIn(Lib, import + " ../item" + std::to_string(i) + ".csv", out), 0) << out;
    // The commit is on the disk: the very next request shows the item.
    const std::string list = BodyOf(Get(Server.Port, "/search?type=title&q=zygote"));
    const std::vector<std::string> shown = zygotes(list);
    ASSERT_EQ(shown.size(), static_cast<size_t>(i)) << list;
    EXPECT_EQ(shown.back(), title(i));
  }
  writing = false;
  reader.join();
  // Without this the test would pass even if the reader had never fetched a page beside the
  // writer.
  EXPECT_GT(pagesRead.load(), 0);
  EXPECT_TRUE(seenWrong.empty()) << seenWrong.front();
}

TEST_F(OpacRequests, ACatalogACrashLeftMarkedIsToldAboutNotRepaired) {
  // The mark of SHLV.LCK set with no writer alive: a change cut off.
  const std::string lock = Lib + "/SHLV.LCK";
  std::string bytes = ReadWholeFile(lock);
  ASSERT_GE(bytes.size(), 8u);
  bytes[0] = 1;
  // Opening with in and out together keeps the file's content; out alone would empty it. Only the
  // first two bytes are written, the second unchanged.
  std::ofstream(lock, std::ios::binary | std::ios::in | std::ios::out).write(bytes.data(), 2);
  const std::string answer = Get(Server.Port, "/search?type=keyword&q=sea");
  EXPECT_EQ(StatusOf(answer), 503);
  EXPECT_NE(answer.find("Retry-After: 60"), std::string::npos) << answer;
  EXPECT_NE(answer.find("The catalog is being repaired"), std::string::npos) << answer;
  // Left for the staff's programs to repair: the mark is still there.
  EXPECT_EQ(ReadWholeFile(lock)[0], 1);
  bytes[0] = 0;
  std::ofstream(lock, std::ios::binary | std::ios::in | std::ios::out).write(bytes.data(), 2);
  ExpectStillServing("the mark cleared");
}

TEST_F(OpacRequests, WhatKeepsItFromStartingIsToldWithItsExitCode) {
  // Run directly and not through StartOpac, which counts an early end of the program as a failure.
  const std::string opac = TestBinaryDir() + "/opac/shelvox-opac";
  struct Case {
    const char* Where;
    std::string Args;
    int Code;
    const char* Told;
  };
  // Code 1 is for a folder or port that cannot be used, 2 for wrong arguments. The second row asks
  // for the port the fixture's own server holds, and 65536 is one above the highest port.
  const Case cases[] = {
      {"/", "--listen 127.0.0.1:0", 1, "no SHLV.CNF here"},
      {"lib", "--listen 127.0.0.1:" + std::to_string(Server.Port), 1, "cannot take connections at 127.0.0.1:"},
      {"lib", "--listen localhost:8080", 2, "--listen takes ADDRESS:PORT"},
      {"lib", "--listen 127.0.0.1:65536", 2, "--listen takes ADDRESS:PORT"},
      {"lib", "--listen", 2, "--listen needs ADDRESS:PORT"},
      {"lib", "8080", 2, "unexpected 8080"},
  };
  for (const Case& c : cases) {
    std::string out;
    // If timeout has to end the run, the code is 124, which no case expects.
    const std::string dir = std::string(c.Where) == "lib" ? Lib : c.Where;
    // Bounded: a refusal that regressed into a listening server is ended.
    EXPECT_EQ(RunCommandIn(dir, "ASAN_OPTIONS=detect_leaks=0 timeout 20 " + opac + " " + c.Args, out), c.Code)
        << c.Args;
    EXPECT_NE(out.find(c.Told), std::string::npos) << c.Args << ": " << out;
  }
}

TEST_F(OpacRequests, ADamagedIndexGivesAnErrorPageAndTheOtherPagesGoOn) {
  // The title index's root page made impossible: a count of 255 items.
  const std::string index = Lib + "/SHLVBOOK.IX2";
  const std::string sound = ReadWholeFile(index);
  // This gives 1443 bytes a page, so a root page of 3 would start at byte 4329.
  const int recLen = 32 * (40 + 5) + 3;
  // Low byte first: 02 01 reads as 258. The casts keep bytes above 127 from turning negative.
  const int root = static_cast<uint8_t>(sound[4]) | static_cast<uint8_t>(sound[5]) << 8;
  // Page 0 holds the very bytes the root number was read from, so a root of 0 would put the damage
  // there.
  ASSERT_GT(root, 0);
  std::string damaged = sound;
  damaged[static_cast<size_t>(root * recLen)] = '\xFF';
  std::ofstream(index, std::ios::binary | std::ios::trunc) << damaged;

  const std::string answer = Get(Server.Port, "/browse?type=title&letter=A");
  EXPECT_EQ(StatusOf(answer), 500) << answer.substr(0, 300);
  EXPECT_NE(answer.find("The catalog cannot be read"), std::string::npos);
  // The pages that do not read it are as before, and so is everything
  // once the file is sound again.
  ExpectStillServing("the damaged title index");
  std::ofstream(index, std::ios::binary | std::ios::trunc) << sound;
  const std::string again = Get(Server.Port, "/browse?type=title&letter=A");
  EXPECT_EQ(StatusOf(again), 200);
  EXPECT_NE(again.find("The Adventures of Huckleberry Finn"), std::string::npos);
  // StartOpac sends the server's standard error to this file, and the damaged index must be named
  // in it.
  EXPECT_NE(ReadWholeFile(Lib + ".err").find("SHLVBOOK.IX2"), std::string::npos) << ReadWholeFile(Lib + ".err");
}

TEST_F(OpacRequests, FiftyClientsAtOnceEachGetTheirOwnPage) {
  struct Ask {
    std::string Target, Expected;
  };
  const std::vector<Ask> asks = {
      {"/search?type=keyword&q=sea", "The Path Between the Seas"},
      {"/item?ref=16", "Five volumes in one"},
      {"/browse?type=author&letter=T", "Tolkien, J. R. R."},
      {"/search?type=subject&q=dystopias", "Brave New World"},
      {"/style.css", ".entries"},
  };
  const auto before = FolderState(Lib);
  constexpr int Clients = 50, RequestsEach = 10;
  std::atomic<int> answered{0};
  std::mutex failures;
  std::vector<std::string> wrong;
  // One deadline for all clients. Those that reach it stop asking, and the count of 500 below then
  // falls short.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  std::vector<std::thread> clients;
  for (int c = 0; c < Clients; ++c) {
    // c is captured by value because the loop goes on changing it. The rest is by reference, which
    // holds because all threads are joined before those variables go.
    clients.emplace_back([&, c] {
      for (int n = 0; n < RequestsEach && std::chrono::steady_clock::now() < until; ++n) {
        // Neighbouring clients start on different pages: client 7 begins at index 2, then takes 3,
        // 4, 0 and 1. Ten requests take each client through the five pages twice.
        const Ask& ask = asks[static_cast<size_t>(c + n) % asks.size()];
        const std::string answer = Get(Server.Port, ask.Target);
        if (StatusOf(answer) == 200 && answer.find(ask.Expected) != std::string::npos) {
          ++answered;
          continue;
        }
        std::lock_guard<std::mutex> hold(failures);
        wrong.push_back(ask.Target + ": " + answer.substr(0, 200));
      }
    });
  }
  for (std::thread& t : clients) t.join();
  EXPECT_TRUE(wrong.empty()) << wrong.size() << " wrong, first " << wrong.front();
  EXPECT_EQ(answered.load(), Clients * RequestsEach);
  // Stopped before the folder is compared, so anything written while shutting down would show too.
  EXPECT_EQ(StopOpac(Server), 0);
  // Read-only: not a byte of the library changed, not even a file's time.
  EXPECT_TRUE(FolderState(Lib) == before);
}

}  // namespace
}  // namespace opac_test
