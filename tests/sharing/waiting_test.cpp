// Readers waiting for a writer that holds the catalog and does not go on (a
// program stopped with Ctrl-Z, say): the real tools say after a few seconds
// what they wait for, and an interrupt ends them as it ends any program.
#include "sharing.h"

#include <tests/support/tmux.h>

#include <fcntl.h>

#include <fstream>

namespace {

struct WaitCase {
  const char* Name;
  const char* Tool;  // under the build's tools/
  const char* Told;  // the line on standard error
  int Signal;
};
void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.Name; }

class StoppedWriter : public CatalogLibrary, public ::testing::WithParamInterface<WaitCase> {
 protected:
  void SetUp() override { MakeLibrary(LibrarySettings("Waiting Library", "", 'Y')); }
};

TEST_P(StoppedWriter, AReaderSaysItWaitsAndEndsOnAnInterrupt) {
  const WaitCase& c = GetParam();
  Partner writer([] {
    FreshRun();
    if (!BeginWriting()) _exit(3);
    OpenCatalogFiles();
    BeginCatalogUnit();  // the data lock held, as by a writer stopped in a unit
  });
  ASSERT_TRUE(writer.Ready);
  std::fflush(nullptr);
  const pid_t reader = fork();
  ASSERT_GE(reader, 0) << "fork failed";
  if (reader == 0) {
    const int err = open("reader.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(err, 2);
    setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
    const std::string tool = TestBinaryDir() + "/tools/" + c.Tool + "/" + c.Tool;
    execl(tool.c_str(), tool.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  bool told = false;
  for (int i = 0; i < 1000 && !told; ++i) {  // up to ten seconds
    std::ifstream in("reader.err");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    told = text.find(c.Told) != std::string::npos;
    if (!told) PauseMilliseconds(10);
  }
  kill(reader, c.Signal);
  int status = 0;
  EXPECT_TRUE(WaitForChild(reader, status, 10000)) << "the signal did not end the reader";
  EXPECT_TRUE(told) << "nothing said while waiting";
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.Signal) << "ended with status " << status;
  EXPECT_EQ(writer.Finish(), 0);
}

const WaitCase WaitCases[] = {
    {"ExportOnSigterm", "shelvox-export",
     "shelvox-export: waiting for another program that is changing the catalog (Ctrl-C ends the wait)", SIGTERM},
    {"CheckOnSigint", "shelvox-check",
     "shelvox-check: waiting for another program that is changing the catalog (Ctrl-C ends the wait)", SIGINT},
};
INSTANTIATE_TEST_SUITE_P(Readers, StoppedWriter, ::testing::ValuesIn(WaitCases),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return info.param.Name; });

}  // namespace
