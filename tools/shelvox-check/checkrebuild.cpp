// shelvox-check --rebuild: the catalog's own index rebuild with console
// hooks in place of the menu's screen.
#include "shelvox-check.h"

#include <catalogdata/catalogdata.h>

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>

namespace {

constexpr int ProgressStep = 1000;  // records between updates of a progress line on a terminal

struct RebuildRun {
  bool Terminal = false;  // standard output is a terminal: the line is updated in place
  bool LineOpen = false;  // a progress line has been begun and not ended
  RebuildResult Result;   // what the rebuild handed back
  bool Returned = false;  // the rebuild returned (no engine stop)
};
RebuildRun Run;

std::string Utf8(const std::string& cp437) { return Cp437ToUtf8(cp437); }

void BeginLine(RebuildPhase phase) {
  std::printf("Rebuilding %s indexes ...", RebuildPhaseName(phase));
  Run.LineOpen = true;
  std::fflush(stdout);
}

void EndLine(const std::string& tail) {
  if (!Run.LineOpen) return;
  std::printf("%s\n", tail.c_str());
  Run.LineOpen = false;
  std::fflush(stdout);
}

void PhaseStarted(RebuildPhase phase) { BeginLine(phase); }

void RecordIndexed(RebuildPhase phase, int16_t n) {
  if (!Run.Terminal || n % ProgressStep != 0) return;
  std::printf("\rRebuilding %s indexes ... record %d", RebuildPhaseName(phase), n);
  std::fflush(stdout);
}

void DataFileMissing(RebuildPhase phase, const RebuildPhaseResult& r) {
  std::fprintf(stderr, "shelvox-check: %s is not there: the %s indexes are left as they were\n",
               Utf8(r.FailedFileName).c_str(), RebuildPhaseName(phase));
}

void IndexNotCreated(RebuildPhase phase, const RebuildPhaseResult& r) {
  EndLine(" stopped");
  std::fprintf(stderr, "shelvox-check: cannot create %s (%s): the %s phase stopped\n",
               Utf8(r.FailedFileName).c_str(), r.FailureReason.c_str(), RebuildPhaseName(phase));
}

void PhaseFinished(RebuildPhase phase, const RebuildPhaseResult& r) {
  if (r.Outcome != RebuildOutcome::Done) return;
  // On a terminal the counted line is written over with its final form.
  if (Run.Terminal) std::printf("\r\033[KRebuilding %s indexes ...", RebuildPhaseName(phase));
  char count[32];
  std::snprintf(count, sizeof count, " %d record%s", static_cast<int>(r.RecordsIndexed),
                r.RecordsIndexed == 1 ? "" : "s");
  EndLine(count);
}

const RebuildHooks ConsoleHooks = {PhaseStarted, RecordIndexed, DataFileMissing, IndexNotCreated, PhaseFinished};

int RebuildBody(int, char**) {
  // Nothing waits for a key: an interrupt ends the tool at once, and the
  // next rebuild repairs what it left.
  for (int sig : {SIGHUP, SIGTERM, SIGINT}) std::signal(sig, SIG_DFL);
  Run.Result = RebuildCatalogIndexes(ConsoleHooks);
  Run.Returned = true;
  return 0;
}

const char* OutcomeText(RebuildOutcome outcome) {
  switch (outcome) {
    case RebuildOutcome::NotRun: return "not reached";
    case RebuildOutcome::Done: return "rebuilt";
    case RebuildOutcome::DataFileMissing: return "data file missing";
    case RebuildOutcome::IndexNotCreated: return "index not created";
    case RebuildOutcome::Skipped: return "not rebuilt (needs the BOOK phase)";
  }
  return "?";
}

// The engine's four-line message, off the kept screen, as one line.
std::string StopMessage() {
  std::string message;
  for (int row = 1; row <= ScreenRows; ++row) {
    std::string text = RowText(row);
    text.erase(text.find_last_not_of(' ') + 1);
    if (!text.empty()) message += (message.empty() ? "" : "; ") + text;
  }
  return message;
}

}  // namespace

bool RebuildForCheck(int argc, char** argv) {
  Run = RebuildRun{};
  Run.Terminal = isatty(STDOUT_FILENO) == 1;
  RunProgram(argc, argv, RebuildBody);
  if (!Run.Returned) {
    EndLine(" stopped");
    std::fprintf(stderr, "shelvox-check: the rebuild stopped: %s\n", StopMessage().c_str());
    // What the stop left open is closed as it stands: the check reads the
    // files as they are on disk.
    for (const CatalogFileEntry& entry : CatalogFileTable) {
      RecordFile& f = entry.IsIndex ? static_cast<RecordFile&>(CatalogFiles.*entry.Index) : CatalogFiles.*entry.Record;
      if (f.File.Fd >= 0) FileClose(f.File);
    }
    EngineInit();
    PlatformReset();
    std::printf("Rebuild stopped; run it again once the cause is removed.\n\n");
    return false;
  }
  const bool complete = RebuildComplete(Run.Result);
  std::string summary;
  for (int p = 0; p < RebuildPhaseCount; ++p) {
    const RebuildPhaseResult& r = Run.Result.Phases[static_cast<size_t>(p)];
    summary += std::string(p ? ", " : "") + RebuildPhaseName(static_cast<RebuildPhase>(p)) + " " +
               (r.Outcome == RebuildOutcome::Done ? std::to_string(r.RecordsIndexed) : OutcomeText(r.Outcome));
  }
  std::printf("%s: %s\n\n", complete ? "Indexes rebuilt" : "Rebuild incomplete", summary.c_str());
  std::fflush(stdout);
  return complete;
}
