// The command line every program and tool shares: --help and --version, and
// a wrong option refused the same way everywhere. Looked at before a program
// starts its screen, so both work without a terminal.
#include <platform/platform.h>

#include <cstdio>
#include <cstring>

#ifndef SHELVOX_VERSION
#define SHELVOX_VERSION "unknown"
#endif

namespace {

const char* Invoked(int argc, char** argv, const ProgramUsage& usage) {
  if (argc < 1 || !argv[0] || !*argv[0]) return usage.Name;
  const char* name = argv[0];
  if (const char* slash = std::strrchr(name, '/')) name = slash + 1;
  return name;
}

// Each line of the synopsis after "usage: NAME "; a wrong command line's
// usage ends with the line known (when there is one) and the hint.
void PrintUsage(std::FILE* to, const char* name, const ProgramUsage& usage, bool details,
                std::string_view known = "") {
  std::string_view synopsis = usage.Synopsis ? usage.Synopsis : "";
  bool first = true;
  do {
    const size_t end = synopsis.find('\n');
    const std::string_view line = synopsis.substr(0, end);
    std::fprintf(to, "%s %s%s%.*s\n", first ? "usage:" : "      ", name, line.empty() ? "" : " ",
                 static_cast<int>(line.size()), line.data());
    first = false;
    synopsis = end == std::string_view::npos ? std::string_view() : synopsis.substr(end + 1);
  } while (!synopsis.empty());
  if (details && usage.Details && *usage.Details) std::fprintf(to, "\n%s", usage.Details);
  if (!details && !known.empty()) std::fprintf(to, "%.*s\n", static_cast<int>(known.size()), known.data());
  if (!details) std::fprintf(to, "Try '%s --help' for more.\n", name);
}

int WrongCommandLine(int argc, char** argv, const ProgramUsage& usage, std::string_view message,
                     std::string_view known) {
  const char* name = Invoked(argc, argv, usage);
  std::fflush(stdout);
  std::fprintf(stderr, "%s: %.*s\n", name, static_cast<int>(message.size()), message.data());
  PrintUsage(stderr, name, usage, false, known);
  std::fflush(stderr);
  return 2;
}

bool IsOwnOption(std::string_view arg, std::initializer_list<std::string_view> own) {
  for (std::string_view o : own) {
    if (arg == o) return true;
    // "--from=10" for an option "--from" that takes a value
    if (arg.size() > o.size() && arg.substr(0, o.size()) == o && arg[o.size()] == '=') return true;
  }
  return false;
}

}  // namespace

const char* ShelvoxVersion() { return SHELVOX_VERSION; }

bool IsOptionArgument(const char* arg) { return arg && arg[0] == '-' && arg[1] != '\0'; }

int CheckStandardOptions(int argc, char** argv, const ProgramUsage& usage,
                         std::initializer_list<std::string_view> own) {
  const char* name = Invoked(argc, argv, usage);
  int wrong = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i] ? argv[i] : "";
    if (arg == "--help" || arg == "-h") {
      PrintUsage(stdout, name, usage, true);
      std::fflush(stdout);
      return 0;
    }
    if (arg == "--version") {
      std::printf("%s (Shelvox) %s\n", name, ShelvoxVersion());
      std::fflush(stdout);
      return 0;
    }
    if (!wrong && IsOptionArgument(argv[i]) && !IsOwnOption(arg, own)) wrong = i;
  }
  if (wrong) {
    // The options it does know, on a line of their own before the hint, so a
    // mistyped one is put right without opening --help.
    std::string known = "options:";
    for (std::string_view o : own) known.append(" ").append(o);
    known += " --help --version";
    return WrongCommandLine(argc, argv, usage, std::string("unknown option '") + argv[wrong] + "'", known);
  }
  return -1;
}

int UsageError(int argc, char** argv, const ProgramUsage& usage, std::string_view message) {
  return WrongCommandLine(argc, argv, usage, message, "");
}
