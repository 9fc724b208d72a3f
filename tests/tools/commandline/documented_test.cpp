// Every installed program's options and exit codes are the same three times
// over: what the program accepts (the "options:" line it gives for an
// unknown option), what its --help names and what its man page names. The
// programs are those the install rules list (installed-programs.txt in the
// build folder), so a program added there is held to this with no change here.
#include <tests/support/shell.h>
#include <tests/support/testdir.h>


#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

namespace {

using Names = std::set<std::string>;

std::string Output(const std::string& command) {
  std::system((command + " </dev/null >out.txt 2>&1").c_str());
  return ReadAll("out.txt");
}

std::string Joined(const Names& names) {
  std::string all;
  for (const std::string& n : names) all += n + " ";
  return all;
}

// Options as a reader finds them: "-x" or "--word" after a space, a bracket,
// a bar, a comma or a quote (so "read-only" holds none). -h, the short --help every
// program shares, is left out of every side.
Names OptionsIn(const std::string& text) {
  static const std::regex option(R"((^|[\s\[(|,"])(--?[A-Za-z][A-Za-z0-9-]*))");
  Names found;
  for (auto m = std::sregex_iterator(text.begin(), text.end(), option); m != std::sregex_iterator(); ++m)
    if ((*m)[2] != "-h") found.insert((*m)[2]);
  return found;
}

Names NumbersIn(const std::string& text) {
  static const std::regex number(R"((^|[^A-Za-z0-9.])([0-9]+)(?![A-Za-z0-9]))");
  Names found;
  for (auto m = std::sregex_iterator(text.begin(), text.end(), number); m != std::sregex_iterator(); ++m)
    found.insert((*m)[2]);
  return found;
}

// The lines from the first that starts with start up to the next blank line
// (or, with stopAt, the next line that starts with it).
std::string Block(const std::string& text, const std::string& start, const std::string& stopAt = "") {
  std::istringstream in(text);
  std::string line, block;
  bool inside = false;
  while (std::getline(in, line)) {
    if (!inside && line.rfind(start, 0) == 0) {
      inside = true;
    } else if (inside && (stopAt.empty() ? line.empty() : line.rfind(stopAt, 0) == 0)) {
      break;
    }
    if (inside) block += line + "\n";
  }
  return block;
}

// A man page's text with roff's escapes for the hyphen and the fonts undone.
std::string Unroffed(std::string page) {
  page = std::regex_replace(page, std::regex(R"(\\f[BIRP])"), "");
  return std::regex_replace(page, std::regex(R"(\\-)"), "-");
}

struct Installed {
  std::string Name, Path;
};

std::vector<Installed> InstalledPrograms() {
  const char* build = std::getenv("SHELVOX_BINARY_DIR");
  std::istringstream in(ReadAll(std::string(build ? build : ".") + "/installed-programs.txt"));
  std::vector<Installed> programs;
  for (Installed p; in >> p.Name >> p.Path;) programs.push_back(p);
  return programs;
}

TEST(DocumentedOptions, EveryInstalledProgramAgreesWithItsHelpAndItsManPage) {
  TempDir dir{"shelvox-documented"};
  ASSERT_TRUE(dir.Enter());
  const char* source = std::getenv("SHELVOX_SOURCE_DIR");
  ASSERT_NE(source, nullptr);
  const std::vector<Installed> programs = InstalledPrograms();
  ASSERT_FALSE(programs.empty()) << "no installed-programs.txt in the build folder";
  for (const Installed& p : programs) {
    SCOPED_TRACE(p.Name);
    const std::string refused = Output(p.Path + " --no-such-option-anywhere");
    const std::string known = Block(refused, "options:");
    ASSERT_FALSE(known.empty()) << refused;
    const Names accepted = OptionsIn(known.substr(std::string("options:").size()));

    const std::string help = Output(p.Path + " --help");
    const Names inHelp = OptionsIn(Block(help, "usage:") + Block(help, "Options"));

    const std::string page = Unroffed(ReadAll(std::string(source) + "/docs/man/" + p.Name + ".1"));
    ASSERT_FALSE(page.empty()) << "no docs/man/" << p.Name << ".1";
    const Names inPage = OptionsIn(Block(page, ".SH SYNOPSIS", ".SH") + Block(page, ".SH OPTIONS", ".SH"));

    EXPECT_EQ(Joined(inHelp), Joined(accepted)) << "--help against what the program accepts\n" << help;
    EXPECT_EQ(Joined(inPage), Joined(accepted)) << "man page against what the program accepts";

    const Names helpCodes = NumbersIn(Block(help, "Exit codes:"));
    EXPECT_FALSE(helpCodes.empty()) << help;
    EXPECT_EQ(Joined(NumbersIn(Block(page, ".SH EXIT STATUS", ".SH"))), Joined(helpCodes))
        << "the man page's exit codes against --help's";
  }
}

}  // namespace
