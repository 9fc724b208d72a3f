// The catalog list browser: seven entries of two rows each, seen through a
// window on the current catalog's index, with the fourth (rows 12-13) the
// current one. Every move re-finds its place by the keys the lines hold, so
// the index's own current entry only matters between a positioning step and
// the fill that follows it.
#include <catalog/catalog.h>
#include <catalogdata/keywordecho.h>

namespace {

// What each catalog browses, by MenuChoice.
struct CatalogKind {
  char Choice;                               // 'A', 'T', 'S'
  IndexFile CatalogFileSet::*Index;          // its index
  std::string OnlineCatalogState::*PosKey;   // its key variable
  int16_t OnlineCatalogState::*RecNo;        // its data reference
  const char* Heading;                       // heading box text, 9 characters
};

const CatalogKind CatalogKinds[] = {
    {'A', &CatalogFileSet::AuthorIndex, &OnlineCatalogState::AuthorPosKey,
     &OnlineCatalogState::BookRecNo, " AUTHOR  "},
    {'T', &CatalogFileSet::TitleIndex, &OnlineCatalogState::TitlePosKey,
     &OnlineCatalogState::BookRecNo, "  TITLE  "},
    {'S', &CatalogFileSet::SubjectIndex, &OnlineCatalogState::SubjectPosKey,
     &OnlineCatalogState::SubjectRecNo, " SUBJECT "},
    {'K', &CatalogFileSet::KeywordIndex, &OnlineCatalogState::KeywordPosKey,
     &OnlineCatalogState::BookRecNo, " KEYWORD "},
};

const CatalogKind& KindOf(char choice) {
  for (const CatalogKind& kind : CatalogKinds)
    if (kind.Choice == choice) return kind;
  return CatalogKinds[1];  // MenuChoice is always one of the four here
}

const CatalogKind& CurrentKind() { return KindOf(MenuChoice); }

constexpr uint8_t CodeEsc = KeyEsc;
constexpr uint8_t CodeSwitch = 16;  // a catalog switch was made
constexpr uint8_t CodeKeyword = 17; // F5: the keyword prompt
constexpr uint8_t CodeBackspace = KeyBackspace;
constexpr int SearchLength = 23;    // characters of a typed search text
const ScreenText BrowseCursor = "24571000";

// The fixed part of the browser's screen after the frame and the title.
const ScreenText BrowseBars[] = {
    "24020000<ENTER>view item  <PgUp><PgDn><\x18><\x19>scroll  Search For:",
    "24021000<ENTER>",
    "24201000<PgUp><PgDn><\x18><\x19>",
    "25020000<F2>Subject  <F3>Title   <F4>Author   <F5>Keyword    <F6>Menu",
    "25021000<F2>",
    "25151000<F3>",
    "25271000<F4>",
    "25401000<F5>",
    "25551000<F6>",
};

bool IsTypedCharacter(uint8_t code) { return (code >= 32 && code <= 64) || (code >= 91 && code <= 254); }

bool HasEntry(int line) { return !Online.List[line].EntryKey.empty(); }

void EmptyLine(int line) { Online.List[line] = ListLine{}; }

// ---------------------------------------------------------------------------
// The keyword catalog
// ---------------------------------------------------------------------------

// The first word's first 8 characters: every entry of the search lies in
// the run of words beginning with them.
std::string FirstWordHead() {
  return Online.KeywordWords.empty() ? std::string() : Online.KeywordWords.front().substr(0, KeywordWordChars);
}

bool Narrowed() { return Online.KeywordWords.size() > 1; }

// The current catalog as a walk over the run's own variables.
CatalogWalk CurrentWalk() {
  return {MenuChoice, CatalogIndex(), CatalogPosKey(), CatalogRecNo(), BookRecNo,
          Online.Book, Online.Subject, Online.KeywordWords, MenuChoice == 'K' && Narrowed()};
}

CatalogWalk KeywordWalk() {
  return {'K', CatalogFiles.KeywordIndex, KeywordPosKey, BookRecNo, BookRecNo,
          Online.Book, Online.Subject, Online.KeywordWords, Narrowed()};
}

// The list line of the entry just read, by the current catalog. The short
// fields are padded to their widths so the columns line up for records
// whose texts were stored unpadded.
void SetLine(int line) {
  const BookRecord& book = Online.Book;
  const std::string classNo = PadTo(book.ClassNo, ClassNoLength);
  const std::string callLetters = PadTo(book.CallLetters, CallLettersLength);
  ListLine& entry = Online.List[line];
  switch (MenuChoice) {
    case 'A':
      entry.UpperLine = classNo + "  " + book.Author;
      entry.LowerLine = callLetters + std::string(9, ' ') + TitleHead(book.Title);
      break;
    case 'T':
      entry.UpperLine = classNo + "  " + TitleHead(book.Title);
      entry.LowerLine = callLetters + std::string(9, ' ') + book.Author;
      break;
    case 'K':
      entry.UpperLine = PadTo(ShownKeywordOf(KeywordPosKey, Online.Book), ClassNoLength) + "  " + TitleHead(book.Title);
      entry.LowerLine = callLetters + std::string(9, ' ') + book.Author;
      break;
    default:
      entry.UpperLine = classNo + " " + Online.Subject.Subject;
      entry.LowerLine = callLetters + std::string(8, ' ') + TitleHead(book.Title);
      break;
  }
  entry.UpperLine = Cut(entry.UpperLine, 75);
  entry.LowerLine = Cut(entry.LowerLine, 75);
  entry.EntryKey = CatalogPosKey();
}

// Line n occupies rows 3n and 3n + 1, columns 3-78.
void DrawLine(int line) {
  Window(3, 3 * line, 78, 3 * line + 1);
  TextBackground(0);
  ClrScr();
  TextColor(14);
  WriteText(Online.List[line].UpperLine);
  WriteLn();
  WriteText(Online.List[line].LowerLine);
  FullWindow();
}

void EndDrawing() {
  TextColor(7);
  FullWindow();
  GotoXY(2, 24);
}

void DrawHeadingBox() { ShowText(std::string("02650010") + CatalogHeading()); }

// The entry at the current index position, or, for a subject entry whose
// item is gone, the next one that can be shown.
bool TakeCurrentEntry() { return ReadCatalogEntry() || StepCatalog(true); }

// One step of paging and centring: an index step, except in a narrowed
// keyword list, whose steps pass over the entries it does not show.
bool PageStep(bool forward) {
  if (MenuChoice == 'K' && Narrowed()) return StepCatalog(forward);
  if (forward)
    IndexNext(CatalogIndex(), CatalogRecNo(), CatalogPosKey());
  else
    IndexPrev(CatalogIndex(), CatalogRecNo(), CatalogPosKey());
  return EngineOk;
}

// Before the catalog's first entry; with Current, on it, and true when
// there is one.
bool RewindToFirst(FillFrom first) {
  IndexFile& index = CatalogIndex();
  if (MenuChoice == 'K' && Narrowed()) {
    // The run's first entry: the search key of its first word.
    CatalogPosKey() = KeywordSearchKey(FirstWordHead());
    IndexSeek(index, CatalogRecNo(), CatalogPosKey());
    bool found = EngineOk && (ReadCatalogEntry() || StepCatalog(true));
    if (first == FillFrom::Next && found) {
      // FillList steps once first: stand just before it.
      IndexPrev(index, CatalogRecNo(), CatalogPosKey());
      if (!EngineOk) IndexRewind(index);
      found = false;
    }
    return found;
  }
  IndexRewind(index);
  if (first == FillFrom::Next) return false;
  IndexNext(index, CatalogRecNo(), CatalogPosKey());
  return EngineOk;
}

// Where the next fill starts and how it gets its first entry.
struct Placement {
  int Start;       // first line to fill, 1-7
  FillFrom First;  // how that line's entry is got
  bool Found;      // Current: the positioning step made an entry current
};

// Up to three IndexPrev steps from the entry found, each only after the one
// before succeeded, and the fill that then puts the found entry on the
// middle line: from line 1 when all three succeeded, else the catalog's
// first entry on line 4 - m below blank lines (m: the steps that succeeded).
// fromStart: how that first entry is got after the rewind.
Placement CentreOnFound(FillFrom fromStart) {
  IndexFile& index = CatalogIndex();
  int steps = 0;
  while (steps < 3) {
    if (!PageStep(false)) break;
    ++steps;
  }
  if (steps == 3) return {1, FillFrom::Current, true};
  const bool found = RewindToFirst(fromStart);
  (void)index;
  return {MiddleLine - steps, fromStart, found};
}

// The new catalog's key from the current one's, which holds the entry most
// recently read there; then the first entry at or after it (else the last).
// The key in catalog `to` of the item on the keyword catalog's middle
// line; without one, of the word last read there, as a typed search.
std::string KeyFromKeywordLine(char to) {
  std::string key = Online.List[MiddleLine].EntryKey;
  int16_t n = 0;
  if (!key.empty()) IndexFind(CatalogFiles.KeywordIndex, n, key);
  if (key.empty() || !EngineOk) {
    return TypedSearchKey(to, KeywordOfKey(KeywordPosKey));
  }
  BookRecord book;
  ReadBookRecord(CatalogFiles.BookFile, n, book);
  const std::string authorKey = MakeAuthorCatalogKey(book.Author, book.Title);
  const std::string titleKey = MakeTitleCatalogKey(book.Author, book.Title);
  if (to == 'A') return authorKey;
  if (to == 'T') return titleKey;
  // Its first subject; an item without one opens the subjects at its title.
  const ItemTexts texts = ItemTextsInFiles(book);
  return texts.Subjects.empty() ? titleKey : MakeSubjectCatalogKey(texts.Subjects.front(), authorKey, titleKey);
}

uint8_t SwitchCatalog(char to) {
  if (to == MenuChoice) return 0;
  const std::string zeros(16, '\0');
  std::string key;
  if (MenuChoice == 'K') {
    key = KeyFromKeywordLine(to);
    Online.KeywordBackKey = Online.List[MiddleLine].EntryKey;
    MenuChoice = to;
    CatalogPosKey() = key;
    IndexFile& index = CatalogIndex();
    IndexSeek(index, CatalogRecNo(), CatalogPosKey());
    if (!EngineOk) IndexPrev(index, CatalogRecNo(), CatalogPosKey());
    ShowText(std::string("02651000") + CatalogHeading());
    return CodeSwitch;
  }
  switch (to) {
    case 'S': key = MenuChoice == 'A' ? AuthorPosKey + zeros : TitlePosKey; break;
    case 'T': key = MenuChoice == 'A' ? AuthorPosKey + zeros : SubjectPosKey; break;
    default: key = (MenuChoice == 'T' ? TitlePosKey : SubjectPosKey).substr(0, 24); break;
  }
  MenuChoice = to;
  CatalogPosKey() = key;
  IndexFile& index = CatalogIndex();
  IndexSeek(index, CatalogRecNo(), CatalogPosKey());
  if (!EngineOk) IndexPrev(index, CatalogRecNo(), CatalogPosKey());
  ShowText(std::string("02651000") + CatalogHeading());
  return CodeSwitch;
}

bool IsBrowseCommand(uint8_t code) {
  switch (code) {
    case CodeBackspace: case CodeSwitch: case CodeKeyword: case CodeEsc:
    case 'D': case 'L': case 'P': case 'R': case 'U': case 'Y': case 'Z':
      return true;
    default:
      return IsTypedCharacter(code);
  }
}

// ---------------------------------------------------------------------------
// The commands. Those that rebuild the list leave the fill it needs in the
// run, CommandCode ESC and LoopState 'L'.
// ---------------------------------------------------------------------------

struct BrowseRun {
  bool Redraw = true;                             // the whole screen is drawn before the next fill
  Placement Fill = {1, FillFrom::Current, true};  // the next fill; first the opening seek's entry
};

void ScrollForward() {
  if (!HasEntry(5) && !HasEntry(6) && !HasEntry(7)) return;
  const std::string lastKey = Online.List[7].EntryKey;
  for (int line = 1; line < ListLineCount; ++line) {
    Online.List[line] = Online.List[line + 1];
    DrawLine(line);
  }
  EmptyLine(7);
  if (!lastKey.empty()) {
    CatalogPosKey() = lastKey;
    IndexSeek(CatalogIndex(), CatalogRecNo(), CatalogPosKey());
    if (EngineOk && StepCatalog(true)) SetLine(7);
  }
  DrawLine(7);
  EndDrawing();
}

void ScrollBack() {
  if (!HasEntry(1) && !HasEntry(2) && !HasEntry(3)) return;
  const std::string firstKey = Online.List[1].EntryKey;
  for (int line = ListLineCount; line > 1; --line) {
    Online.List[line] = Online.List[line - 1];
    DrawLine(line);
  }
  EmptyLine(1);
  if (!firstKey.empty()) {
    CatalogPosKey() = firstKey;
    IndexSeek(CatalogIndex(), CatalogRecNo(), CatalogPosKey());
    if (EngineOk && StepCatalog(false)) SetLine(1);
  }
  DrawLine(1);
  EndDrawing();
}

void NextPage(BrowseRun& run) {
  if (!HasEntry(7)) return;
  IndexFile& index = CatalogIndex();
  CatalogPosKey() = Online.List[7].EntryKey;
  IndexSeek(index, CatalogRecNo(), CatalogPosKey());
  if (!PageStep(true)) {
    if (MenuChoice == 'K' && Narrowed()) {
      // Line 7 holds the last entry of the narrowed list.
      CatalogPosKey() = Online.List[7].EntryKey;
      IndexSeek(index, CatalogRecNo(), CatalogPosKey());
    } else {
      IndexRewind(index);
      IndexPrev(index, CatalogRecNo(), CatalogPosKey());
    }
  }
  run.Fill = {1, FillFrom::Current, EngineOk};
  LoopState = 'L';
  CommandCode = CodeEsc;
}

void PreviousPage(BrowseRun& run) {
  if (!HasEntry(1)) return;
  IndexFile& index = CatalogIndex();
  CatalogPosKey() = Online.List[1].EntryKey;
  IndexSeek(index, CatalogRecNo(), CatalogPosKey());
  int steps = 0;
  while (steps < ListLineCount) {
    if (!PageStep(false)) break;
    ++steps;
  }
  if (steps == ListLineCount) {
    run.Fill = {1, FillFrom::Current, true};
  } else {
    RewindToFirst(FillFrom::Next);
    run.Fill = {1, FillFrom::Next, false};
  }
  LoopState = 'L';
  CommandCode = CodeEsc;
}

// After ReadBrowseKey switched the catalog: its last step placed the new one.
void SwitchRebuild(BrowseRun& run) {
  CommandCode = CodeEsc;
  LoopState = 'L';
  run.Redraw = true;
  run.Fill = {1, FillFrom::Current, EngineOk};
}

void EraseSearchText() { ShowText("24570000" + std::string(24, ' ')); }

// A typed search: CommandCode holds its first character.
void TypedSearch(BrowseRun& run) {
  std::string text(1, static_cast<char>(UpCase(CommandCode)));
  WriteText(text);  // at column 57, where the cursor text left the cursor
  int p = 1;
  uint8_t code;
  for (;;) {
    ++p;
    ReadBrowseKey("24" + TwoDigits(p + 56) + "1000", code);
    if (code == CodeSwitch) {
      // The switch stands; the text typed for the catalog left behind goes.
      EraseSearchText();
      CommandCode = code;
      SwitchRebuild(run);
      return;
    }
    if (code == CodeBackspace) {
      if (p > 1) --p;
      ShowText("24" + TwoDigits(p + 56) + "0000 ");
      --p;
      text.resize(static_cast<size_t>(p));
    } else if (IsTypedCharacter(code)) {
      // A 24th character is shown at column 80 but not kept.
      if (p <= SearchLength) text += static_cast<char>(UpCase(code));
      WriteText(std::string(1, static_cast<char>(UpCase(code))));
    }
    if (p > SearchLength) break;
    if (code == CodeEsc || code == CodeKeyword || code == 'D' || code == 'L' || code == 'P' || code == 'R' ||
        code == 'U' || code == 'Y' || code == 'Z')
      break;
  }
  CommandCode = code;
  if (code == 'Y' || p > SearchLength) {
    IndexFile& index = CatalogIndex();
    if (MenuChoice == 'K') {
      // Another word (or words) in the keyword catalog.
      const std::vector<std::string> words = KeywordSearchWords(text.substr(0, SearchLength));
      if (words.empty()) {
        EraseSearchText();
        return;
      }
      Online.KeywordWords = words;
      CatalogPosKey() = KeywordSearchKey(words.front());
    } else {
      CatalogPosKey() = TypedSearchKey(MenuChoice, text.substr(0, SearchLength));
    }
    for (int line = 1; line <= ListLineCount; ++line) EmptyLine(line);
    IndexSeek(index, CatalogRecNo(), CatalogPosKey());
    if (!EngineOk) {
      IndexRewind(index);
      IndexPrev(index, CatalogRecNo(), CatalogPosKey());
    }
    run.Fill = CentreOnFound(FillFrom::Current);
    CommandCode = CodeEsc;
    LoopState = 'L';
  }
  EraseSearchText();
}

// ---------------------------------------------------------------------------
// F5: the keyword prompt on row 24
// ---------------------------------------------------------------------------

constexpr int KeywordTextLength = 36;  // characters typed at the prompt, columns 42-77
constexpr int KeywordTextColumn = 42;
const ScreenText KeywordPromptTexts[] = {
    "24020000<ESC>cancel  <ENTER>find   KEYWORD(S) : ",
    "24021000<ESC>",
    "24151000<ENTER>",
};

void RestoreBars() {
  for (const ScreenText& bar : BrowseBars) ShowText(bar);
}

// Row 23 is the frame's bottom line, which the no-match message covers.
void ShowFrameRow23() {
  TextColor(7);
  TextBackground(0);
  GotoXY(1, 23);
  WriteText(std::string(80, '\xB0'));
}

// The first entry at or after the first word that the search shows: in the
// run of its word, of an item that has every word. False when there is
// none; the key variable then holds what it held.
bool FindFirstMatch(const std::vector<std::string>& words) {
  const std::vector<std::string> before = Online.KeywordWords;
  const std::string beforeKey = KeywordPosKey;
  Online.KeywordWords = words;
  CatalogWalk walk = KeywordWalk();
  const bool found = FindFirstKeywordMatch(walk);
  if (!found) {
    Online.KeywordWords = before;
    KeywordPosKey = beforeKey;
  }
  return found;
}

// The prompt: typed and edited as the typed search is. ENTER searches, ESC
// puts the bars back; no match tells so on row 23 and asks again.
void KeywordPrompt(BrowseRun& run) {
  std::string text;
  for (;;) {
    ClearRow("24");
    for (const ScreenText& t : KeywordPromptTexts) ShowText(t);
    ShowText("24" + TwoDigits(KeywordTextColumn) + "1000" + KeywordEcho(text));
    uint8_t code = 0;
    for (;;) {
      GotoXY(KeywordTextColumn + static_cast<int>(text.size()), 24);
      code = ReadKey();
      if (code == 0) {
        ReadKey();  // function and cursor keys do nothing here
        continue;
      }
      if (code == KeyEsc || code == KeyEnter) break;
      if (code == CodeBackspace) {
        if (!text.empty()) {
          text.pop_back();
          ShowText("24" + TwoDigits(KeywordTextColumn + static_cast<int>(text.size())) + "0000 ");
        }
        continue;
      }
      if (code < 32 || code == 255 || static_cast<int>(text.size()) >= KeywordTextLength) continue;
      text += static_cast<char>(UpCase(code));
      ShowText("24" + TwoDigits(KeywordTextColumn + static_cast<int>(text.size()) - 1) + "1000" +
               KeywordEcho(text.substr(text.size() - 1)));
    }
    ShowFrameRow23();
    if (code == KeyEsc) break;
    const std::vector<std::string> words = KeywordSearchWords(text);
    if (words.empty()) {
      // ENTER alone: back to the keyword catalog where it was left.
      if (MenuChoice == 'K' || KeywordPosKey.empty()) break;
      Online.KeywordFrom = MenuChoice;
      MenuChoice = 'K';
      for (int line = 1; line <= ListLineCount; ++line) EmptyLine(line);
      // The entry that stood on the middle line, on the middle line again.
      if (!Online.KeywordBackKey.empty()) KeywordPosKey = Online.KeywordBackKey;
      IndexSeek(CatalogFiles.KeywordIndex, BookRecNo, KeywordPosKey);
      if (!EngineOk) IndexPrev(CatalogFiles.KeywordIndex, BookRecNo, KeywordPosKey);
      run.Fill = CentreOnFound(FillFrom::Current);
      run.Redraw = true;
      CommandCode = CodeEsc;
      LoopState = 'L';
      return;
    }
    const char from = MenuChoice;
    MenuChoice = 'K';
    if (FindFirstMatch(words)) {
      if (from != 'K') Online.KeywordFrom = from;
      for (int line = 1; line <= ListLineCount; ++line) EmptyLine(line);
      run.Fill = CentreOnFound(FillFrom::Current);
      run.Redraw = true;
      CommandCode = CodeEsc;
      LoopState = 'L';
      return;
    }
    MenuChoice = from;
    std::string shown = KeywordEcho(text);
    ShowText("23021000" + PadTo("Nothing found for " + Cut(shown, 50) + " - change the words or press <ESC>", 78));
  }
  RestoreBars();
  EndDrawing();
}

void ViewEntry(BrowseRun& run) {
  // An empty middle line finds nothing; the key variable keeps the entry
  // most recently read, which a catalog switch starts from.
  if (!HasEntry(MiddleLine)) {
    CommandCode = ' ';
    LoopState = 'X';
    return;
  }
  IndexFile& index = CatalogIndex();
  CatalogPosKey() = Online.List[MiddleLine].EntryKey;
  IndexFind(index, CatalogRecNo(), CatalogPosKey());
  if (!EngineOk) {
    CommandCode = ' ';
    LoopState = 'X';
    return;
  }
  ReadCatalogEntry();
  std::string key = CatalogPosKey();
  DetailView(key);
  CatalogPosKey() = key;
  IndexFind(index, CatalogRecNo(), CatalogPosKey());
  run.Fill = CentreOnFound(FillFrom::Next);
  run.Redraw = true;
  CommandCode = CodeEsc;
  LoopState = 'L';
}

}  // namespace

std::string PadTo(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string Cut(std::string text, size_t width) {
  if (text.size() > width) text.resize(width);
  return text;
}

IndexFile& CatalogIndex() { return CatalogFiles.*(CurrentKind().Index); }
std::string& CatalogPosKey() { return Online.*(CurrentKind().PosKey); }
int16_t& CatalogRecNo() { return Online.*(CurrentKind().RecNo); }
const char* CatalogHeading() { return CurrentKind().Heading; }

bool ReadCatalogEntry() {
  CatalogWalk walk = CurrentWalk();
  return ReadWalkEntry(walk);
}

bool StepCatalog(bool forward) {
  CatalogWalk walk = CurrentWalk();
  return StepWalk(walk, forward);
}

std::string TitleHead(const std::string& title) {
  constexpr size_t limit = 63;
  if (title.size() <= limit) return title;
  const size_t blank = title.find_last_of(' ', limit - 1);
  // A title without a blank in its first 63 characters is cut there.
  return title.substr(0, blank == std::string::npos ? limit : blank + 1);
}

void DrawBrowseScreen() {
  DrawFrame();
  ShowText(TitleLine1);
  for (int row = 5; row <= 20; row += 3)
    ShowText(TwoDigits(row) + "020000" + std::string(78, '\xC4'));
  for (int row = 11; row <= 14; ++row) {
    ShowText(TwoDigits(row) + "011000\xB1");
    ShowText(TwoDigits(row) + "801000\xB1");
  }
  for (const ScreenText& bar : BrowseBars) ShowText(bar);
}

void ReadBrowseKey(const ScreenText& cursor, uint8_t& command) {
  uint8_t code;
  do {
    ShowText(cursor);
    code = ReadKey();
    if (code == 0) {
      const uint8_t scan = ReadKey();
      switch (scan) {
        case 0x48: code = 'U'; break;
        case 0x50: code = 'D'; break;
        case 0x4B: code = 'L'; break;
        case 0x4D: code = 'R'; break;
        case 0x49: code = 'P'; break;
        case 0x51: code = 'Z'; break;
        case 0x3C: code = SwitchCatalog('S'); break;
        case 0x3D: code = SwitchCatalog('T'); break;
        case 0x3E: code = SwitchCatalog('A'); break;
        case 0x3F: code = CodeKeyword; break;
        case 0x40: code = CodeEsc; break;
        // Only a switch gives 16; a scan code of that value (Alt-Q) would
        // rebuild the list from wherever the index happens to stand.
        case CodeSwitch: code = 0; break;
        case CodeKeyword: code = 0; break;  // Alt-W: likewise no prompt
        default: code = scan; break;
      }
    } else if (code == CodeSwitch || code == CodeKeyword) {
      code = 0;  // Ctrl-P, Ctrl-Q: likewise no switch and no prompt
    } else if (code == CodeBackspace || (code >= 32 && code <= 254)) {
      if (code >= 'A' && code <= 'Z') code += 32;
    }
    if (code == KeyEnter) code = 'Y';
  } while (!IsBrowseCommand(code));
  command = code;
}

void FillList(int start, FillFrom first, bool found) {
  for (int line = 1; line < start; ++line) {
    EmptyLine(line);
    DrawLine(line);
  }
  bool delivering = true;
  for (int line = start; line <= ListLineCount; ++line) {
    if (delivering) {
      if (line > start) {
        delivering = StepCatalog(true);
      } else if (first == FillFrom::Next) {
        delivering = StepCatalog(true);
      } else if (found) {
        delivering = TakeCurrentEntry();
        // Nothing to show at or after the position, though the index had
        // an entry there: the last entry that can be shown instead, so a
        // subject catalog ending in entries whose item is gone never
        // leaves an empty list.
        if (!delivering) delivering = StepCatalog(false);
      } else {
        delivering = false;
      }
    }
    if (delivering)
      SetLine(line);
    else
      EmptyLine(line);
    DrawLine(line);
  }
  EndDrawing();
}

void BrowseCatalog() {
  for (int line = 1; line <= ListLineCount; ++line) EmptyLine(line);
  BrowseRun run;
  do {
    if (run.Redraw) DrawBrowseScreen();
    DrawHeadingBox();
    FillList(run.Fill.Start, run.Fill.First, run.Fill.Found);
    run.Redraw = false;
    LoopState = 'N';
    do {
      ReadBrowseKey(BrowseCursor, CommandCode);
      switch (CommandCode) {
        case 'D': ScrollForward(); LoopState = 'N'; break;
        case 'U': ScrollBack(); LoopState = 'N'; break;
        case 'Z': NextPage(run); break;
        case 'P': PreviousPage(run); break;
        case 'Y': ViewEntry(run); break;
        case CodeEsc: LoopState = 'Y'; break;
        case CodeSwitch: SwitchRebuild(run); break;
        case CodeKeyword: KeywordPrompt(run); break;
        case 'L': case 'R': case CodeBackspace: break;
        default: TypedSearch(run); break;
      }
    } while (!(CommandCode == CodeEsc && (LoopState == 'L' || LoopState == 'Y')));
  } while (!(CommandCode == CodeEsc && LoopState == 'Y'));
}
