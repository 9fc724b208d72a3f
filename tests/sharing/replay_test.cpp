// Power cuts, replayed. Each writer's run (saves on the form, an import, two
// imports, a change, a delete, the menu's rebuild, the recovery of a cut-off
// change) is recorded over the write seam, with the bytes of every write.
// At each sync of the record, a power cut leaves the files as the syncs so
// far made them plus some of what was written since; the kernel may have
// written those in any order, and some not at all. Two kinds of crash state
// are made from the record there:
//   subsets  any subset of the unsynced writes and cuts, each file's in its
//            order; a file made or taken away since its folder's last sync
//            there or not;
//   pages    each file at the length it was given, and per 4 KB page a
//            prefix of the unsynced writes to that page.
// Each state is then opened as the next run opens a library (recovering it)
// and must be sound, hold the items of the last commit made before the cut
// or of the one under way (nothing torn, nothing committed lost) and offer
// a SHLV.NXT above every number in use.
//
// Which states: at every sync point every state of each kind when there are
// at most SHELVOX_REPLAY_STATES of them (default 16, which keeps the run
// short; a run with 256 checks some ten times as many); above that, the
// two extremes (nothing or all of the unsynced) and that many drawn from a
// generator seeded by the workload and the point, so every run checks the
// same states. Equal states are checked once. SHELVOX_REPLAY_TABLE=1
// prints what was checked, workload by workload.
#include "durability.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>

namespace {

using namespace durability_test;

// ---------------------------------------------------------------------------
// The disk as a power cut leaves it
// ---------------------------------------------------------------------------

// A write or a cut not yet synced.
struct Unsynced {
  const Step* S;  // Write or Resize
};

struct ModelFile {
  std::vector<uint8_t> Synced;   // what fsync made sure of
  std::vector<uint8_t> Current;  // what the programs see
  std::vector<Unsynced> Since;   // what was done to it since its last sync
  bool SyncedName = true;        // its name is on the disk for sure (there or gone)
  bool Named = true;             // the programs see the name
};
using Model = std::map<std::string, ModelFile>;  // by file name in the library folder

void ApplyTo(std::vector<uint8_t>& bytes, const Step& s, int64_t pageFrom = 0, int64_t pageTo = INT64_MAX) {
  if (s.Kind == DurableStepKind::Resize) {
    // Within a page only the part the cut reaches changes.
    if (pageTo == INT64_MAX) {
      bytes.resize(static_cast<size_t>(s.Length), 0);
    } else {
      for (int64_t at = std::max(pageFrom, s.Length); at < std::min<int64_t>(pageTo, bytes.size()); ++at)
        bytes[static_cast<size_t>(at)] = 0;
    }
    return;
  }
  const int64_t from = std::max(s.Offset, pageFrom), to = std::min(s.Offset + s.Length, pageTo);
  if (from >= to) return;
  if (static_cast<int64_t>(bytes.size()) < to) bytes.resize(static_cast<size_t>(to), 0);
  std::copy(s.Bytes.begin() + (from - s.Offset), s.Bytes.begin() + (to - s.Offset), bytes.begin() + from);
}

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// One step of the record, as the page cache and the disk take it.
void Take(Model& m, const Step& s) {
  const std::string name = FileName(s.Path);
  switch (s.Kind) {
    case DurableStepKind::Create: {
      ModelFile& f = m[name];
      if (!f.Named) f = ModelFile{{}, {}, {}, false, true};
      // A file made anew outside a unit is emptied at once.
      static const Step empty = [] {
        Step e;
        e.Kind = DurableStepKind::Resize;
        return e;
      }();
      f.Current.clear();
      f.Since.push_back({&empty});
      break;
    }
    case DurableStepKind::Remove: {
      ModelFile& f = m[name];
      f.Named = false;
      f.SyncedName = false;
      break;
    }
    case DurableStepKind::Write:
    case DurableStepKind::Resize: {
      ModelFile& f = m[name];
      ApplyTo(f.Current, s);
      f.Since.push_back({&s});
      break;
    }
    case DurableStepKind::Sync: {
      ModelFile& f = m[name];
      f.Synced = f.Current;
      f.Since.clear();
      break;
    }
    case DurableStepKind::FolderSync:
      for (auto& [n, f] : m) f.SyncedName = true;
      break;
  }
}

using Disk = FolderBytes;

// Everything of the record so far on the disk.
Disk AllOf(const Model& m) {
  Disk d;
  for (const auto& [name, f] : m)
    if (f.Named) d[name] = f.Current;
  return d;
}

// A subset of the unsynced, chosen by pick (true: it reached the disk).
template <typename Pick>
Disk SubsetOf(const Model& m, Pick pick) {
  Disk d;
  for (const auto& [name, f] : m) {
    const bool named = f.SyncedName ? f.Named : pick();
    if (!named) continue;
    std::vector<uint8_t> bytes = f.Synced;
    for (const Unsynced& u : f.Since)
      if (pick()) ApplyTo(bytes, *u.S);
    d[name] = bytes;
  }
  return d;
}

// Each file at its length, per page a prefix of its unsynced writes;
// prefix(n) chooses how many of n.
template <typename Prefix>
Disk PagesOf(const Model& m, Prefix prefix) {
  constexpr int64_t Page = 4096;
  Disk d;
  for (const auto& [name, f] : m) {
    if (!f.Named) continue;
    std::vector<uint8_t> bytes = f.Synced;
    bytes.resize(f.Current.size(), 0);
    for (int64_t page = 0; page * Page < static_cast<int64_t>(bytes.size()); ++page) {
      const int64_t from = page * Page, to = from + Page;
      std::vector<const Step*> touching;
      for (const Unsynced& u : f.Since) {
        const Step& s = *u.S;
        if (s.Kind == DurableStepKind::Resize ? s.Length < to : s.Offset < to && s.Offset + s.Length > from)
          touching.push_back(&s);
      }
      const size_t n = touching.empty() ? 0 : prefix(touching.size());
      for (size_t i = 0; i < n; ++i) ApplyTo(bytes, *touching[i], from, to);
    }
    d[name] = bytes;
  }
  return d;
}

// ---------------------------------------------------------------------------
// What the next run makes of a state
// ---------------------------------------------------------------------------

// Each item as one text: its book record, notes and subjects.
using Items = std::map<std::string, std::string>;

Items ItemsOf(const CatalogContents& c) {
  Items items;
  for (const auto& [n, book] : c.Books) {
    const BookImage image = EncodeBookRecord(book);
    std::string text(image.begin(), image.end());
    for (const auto& [m, note] : c.Notes)
      if (note.RefNo == book.RefNo) text += "|" + note.Line1 + "|" + note.Line2;
    std::vector<std::string> subjects;
    for (const auto& [m, subject] : c.Subjects)
      if (subject.RefNo == book.RefNo) subjects.push_back(subject.Subject);
    std::sort(subjects.begin(), subjects.end());
    for (const std::string& s : subjects) text += "#" + s;
    items[book.RefNo] = text;
  }
  return items;
}

// The catalog as the files hold it, read without a recovery.
Items ItemsOnTheDisk(const Disk& d) {
  PutFolder(d);
  FreshRun();
  Items items;
  CatchProgramEnd([&] { items = ItemsOf(ReadCatalog()); });
  return items;
}

struct Outcome {
  bool Damaged = false;     // not sound, or the opening stopped
  bool Torn = false;        // an item that no commit had
  bool Lost = false;        // an item of the last commit missing or not as committed
  bool NextInUse = false;   // SHLV.NXT offering a number in use
  std::string Problem;      // the first one, in words
};

Outcome Recover(const Disk& d, const Items& committed, const Items& underWay) {
  PutFolder(d);
  Outcome o;
  LibraryVerdict v;
  const int code = CatchProgramEnd([&] { v = OpenAsNextRun(); });
  if (code >= 0) {
    o.Damaged = true;
    o.Problem = "the opening stopped: " + ScreenDump().substr(0, 400);
    return o;
  }
  for (const std::string& p : v.Problems) {
    if (p.rfind("SHLV.NXT", 0) == 0) {
      o.NextInUse = true;
    } else {
      o.Damaged = true;
    }
    if (o.Problem.empty()) o.Problem = p;
  }
  if (o.Damaged) return o;
  const Items found = ItemsOf(v.Contents);
  if (found == committed || found == underWay) return o;
  for (const auto& [refNo, text] : found) {
    const auto a = committed.find(refNo), b = underWay.find(refNo);
    if ((a == committed.end() || a->second != text) && (b == underWay.end() || b->second != text)) o.Torn = true;
  }
  for (const auto& [refNo, text] : committed) {
    const auto now = found.find(refNo);
    const bool asCommitted = now != found.end() && now->second == text;
    const auto next = underWay.find(refNo);
    const bool asUnderWay = next == underWay.end() ? now == found.end() : now != found.end() && now->second == next->second;
    if (!asCommitted && !asUnderWay) o.Lost = true;
  }
  // Neither state whole: items of both mixed, or some of a unit's items.
  if (!o.Torn && !o.Lost) o.Torn = true;
  o.Problem = "the items are neither the last commit's nor the next one's";
  return o;
}

// ---------------------------------------------------------------------------
// The workloads
// ---------------------------------------------------------------------------

void ThreeSavesOnTheForm() {
  TypedItem a, b, c;
  a.Title = "Shirley";
  a.Notes1 = "Notes";
  a.Subjects = {"YORKSHIRE", "MILLS"};
  b.Title = "Villette";
  c.Title = "The Professor";
  c.Subjects = {"BRUSSELS"};
  Keys(PassKeys(a) + "S" + PassKeys(b) + "S" + PassKeys(c) + "S" + browse_test::Esc + "E", RunAdding);
}

void WriteCsv(const std::string& name, long from, long count) {
  std::ofstream csv(name);
  csv << "refno,author,title,notes1,subject1,subject2\n";
  for (long i = from; i < from + count; ++i)
    csv << i << ",Author " << i % 7 << ",Title " << i << "," << (i % 2 ? "Notes " + std::to_string(i) : "") << ",S"
        << i % 5 << "," << (i % 3 ? "T" + std::to_string(i % 4) : "") << "\n";
}

void ImportThirty() {
  WriteCsv("thirty.csv", 100, 30);
  ImportQuietly("thirty.csv", 10);
}

void TwoImportsOfTen() {
  WriteCsv("first.csv", 200, 10);
  WriteCsv("second.csv", 300, 10);
  ImportQuietly("first.csv", 4);
  FreshRun();
  ImportQuietly("second.csv", 4);
}

// Ten items in one unit that spills whenever it holds more than two pages.
void ImportTenInSpills() {
  WriteCsv("ten.csv", 400, 10);
  SetUnitHoldLimitForTest(8192);
  ImportQuietly("ten.csv", 64);
}

void CutOffChangeFirst() { ASSERT_GT(CutAt(ChangeOnTheForm, JournalHeader(false), FaultKind::EndBeforeWrite), 0); }

struct Workload {
  const char* Name;
  void (*Prepare)();  // in the test's own process, before the recorded run
  void (*Run)();
};
void PrintTo(const Workload& w, std::ostream* os) { *os << w.Name; }

const Workload Workloads[] = {
    {"ImportOfThirtyItems", nullptr, ImportThirty},
    {"TwoImportsOfTen", nullptr, TwoImportsOfTen},
    {"ThreeSavesOnTheForm", nullptr, ThreeSavesOnTheForm},
    {"Change", nullptr, ChangeOnTheForm},
    {"Delete", nullptr, DeleteOnTheForm},
    {"Rebuild", nullptr, RebuildFromTheMenu},
    {"ImportOfTenInSpills", nullptr, ImportTenInSpills},
    {"RebuildInSpills", nullptr, RebuildInSpills},
    {"TheRecoveryItself", CutOffChangeFirst, OpenToRead},
};

long StatesPerPoint() {
  const char* text = std::getenv("SHELVOX_REPLAY_STATES");
  return text != nullptr ? std::max(2, std::atoi(text)) : 16;
}

// The states of both kinds at one point: all of them, or the extremes and
// a sample of limit (their choices as digits: how many of each radix).
std::vector<std::pair<int, Disk>> StatesAt(const Model& m, long limit, std::mt19937& random) {
  std::vector<std::pair<int, Disk>> states;
  // The choices each kind makes, in the order it makes them.
  size_t picks = 0;
  SubsetOf(m, [&] { return ++picks, false; });
  std::vector<size_t> radices;
  PagesOf(m, [&](size_t n) { return radices.push_back(n + 1), size_t{0}; });
  // Subsets.
  if (picks < 31 && (1L << picks) <= limit) {
    for (long mask = 0; mask < (1L << picks); ++mask) {
      size_t i = 0;
      states.emplace_back(0, SubsetOf(m, [&] { return ((mask >> i++) & 1) != 0; }));
    }
  } else {
    states.emplace_back(0, SubsetOf(m, [] { return false; }));
    states.emplace_back(0, SubsetOf(m, [] { return true; }));
    for (long k = 0; k < limit; ++k) states.emplace_back(0, SubsetOf(m, [&] { return random() % 2 == 0; }));
  }
  // Page prefixes.
  long total = 1;
  for (size_t r : radices) total = total > limit ? total : total * static_cast<long>(r);
  if (total <= limit) {
    for (long n = 0; n < total; ++n) {
      long rest = n;
      states.emplace_back(1, PagesOf(m, [&](size_t count) {
                            const size_t digit = static_cast<size_t>(rest % static_cast<long>(count + 1));
                            rest /= static_cast<long>(count + 1);
                            return digit;
                          }));
    }
  } else {
    states.emplace_back(1, PagesOf(m, [](size_t n) { return n; }));
    for (long k = 0; k < limit; ++k)
      states.emplace_back(1, PagesOf(m, [&](size_t n) { return static_cast<size_t>(random() % (n + 1)); }));
  }
  return states;
}

class PowerCut : public DurableLibrary, public ::testing::WithParamInterface<Workload> {};

TEST_P(PowerCut, EveryCrashStateRecoversToACommit) {
  const Workload& w = GetParam();
  // SHLV.NXT past the items stored, as the add form leaves it.
  const std::string next = "\x05" + FormatRefNo(10);
  std::ofstream(NextNumberFileName, std::ios::binary) << next;
  if (w.Prepare) w.Prepare();
  if (HasFatalFailure()) return;
  FreshRun();
  const Disk start = TakeFolder();
  const std::vector<Step> steps = RecordRun(w.Run);
  ASSERT_FALSE(steps.empty());

  // The commits: after each, the catalog as the files then held it. The
  // first is the library as the run found it, recovered.
  std::vector<Items> commits;
  {
    PutFolder(start);
    LibraryVerdict v;
    ASSERT_LT(CatchProgramEnd([&] { v = OpenAsNextRun(); }), 0);
    ASSERT_EQ(v.Problems, std::vector<std::string>{}) << "the library before the run";
    commits.push_back(ItemsOf(v.Contents));
  }
  const std::string journal = FileName(HostPath(JournalFilePath()));
  Model model;
  for (const auto& [name, bytes] : start) model[name] = ModelFile{bytes, bytes, {}, true, true};
  bool clearing = false;
  std::vector<size_t> commitAfter;  // the commits made before each step
  for (const Step& s : steps) {
    commitAfter.push_back(commits.size() - 1);
    Take(model, s);
    if (s.Kind == DurableStepKind::Write && FileName(s.Path) == journal && s.Offset == 0) clearing = s.FirstWord == 0;
    if (s.Kind == DurableStepKind::Sync && FileName(s.Path) == journal && clearing) {
      clearing = false;
      commits.push_back(ItemsOnTheDisk(AllOf(model)));
    }
  }
  commitAfter.push_back(commits.size() - 1);

  // The states, at each sync point and at the end.
  struct Figures {
    long States = 0, Damaged = 0, Torn = 0, Lost = 0, NextInUse = 0;
  } figures[2];
  std::set<size_t> seen;
  const long limit = StatesPerPoint();
  const size_t workload = static_cast<size_t>(&w - Workloads);
  Model replay;
  for (const auto& [name, bytes] : start) replay[name] = ModelFile{bytes, bytes, {}, true, true};
  for (size_t at = 0; at <= steps.size(); ++at) {
    const bool point = at == steps.size() || steps[at].Kind == DurableStepKind::Sync ||
                       steps[at].Kind == DurableStepKind::FolderSync;
    if (point) {
      const Items& committed = commits[commitAfter[at]];
      const Items& underWay = commits[std::min(commitAfter[at] + 1, commits.size() - 1)];
      std::mt19937 random(static_cast<uint32_t>(workload * 1000003 + at));
      for (const auto& [kind, disk] : StatesAt(replay, limit, random)) {
        std::string key = std::to_string(kind);
        for (const auto& [name, bytes] : disk) key += name + std::string(bytes.begin(), bytes.end()) + '\0';
        if (!seen.insert(std::hash<std::string>{}(key)).second) continue;
        const Outcome o = Recover(disk, committed, underWay);
        Figures& f = figures[kind];
        ++f.States;
        f.Damaged += o.Damaged;
        f.Torn += o.Torn;
        f.Lost += o.Lost;
        f.NextInUse += o.NextInUse;
        EXPECT_FALSE(o.Damaged || o.Torn || o.Lost || o.NextInUse)
            << (kind == 0 ? "subset" : "pages") << " state at step " << at << " of " << steps.size() << ": "
            << o.Problem;
        if (HasFailure()) return;
      }
    }
    if (at < steps.size()) Take(replay, steps[at]);
  }
  EXPECT_GT(figures[0].States + figures[1].States, 0);
  if (std::getenv("SHELVOX_REPLAY_TABLE") != nullptr)
    for (int kind = 0; kind < 2; ++kind)
      std::printf("| %s | %s | %ld | %ld | %ld | %ld | %ld |\n", w.Name, kind == 0 ? "subsets" : "pages",
                  figures[kind].States, figures[kind].Damaged, figures[kind].Torn, figures[kind].Lost,
                  figures[kind].NextInUse);
}

INSTANTIATE_TEST_SUITE_P(Workloads, PowerCut, ::testing::ValuesIn(Workloads),
                         [](const ::testing::TestParamInfo<Workload>& info) { return info.param.Name; });

}  // namespace
