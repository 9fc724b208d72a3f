// The PC stand-in: everything the programs need from the single-user PC they
// were designed for (80 x 25 text screen, scan-code keyboard, drive letters,
// LPT1) goes through this one interface, so every other folder is written as
// if that PC were there.
//
// Coordinates: rows 1-25 and columns 1-80, counted from the top left, as on
// the PC. Text is a string of code page 437 bytes unless a name says UTF-8.
//
// Two presentations sit behind this header, chosen at link time:
//   platform_terminal  draws the cell array through ncursesw and reads the
//                      real keyboard (the programs and tools);
//   platform_headless  never draws and reads keys from a script (the tests).
// Everything else (cells, files, names, clock, printer, program end) is the
// same code in both.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// ---------------------------------------------------------------------------
// Screen: one program-wide cell array. Nothing reaches the terminal until the
// program waits (ReadKey, KeyPressed, Delay), which presents the array first.
// ---------------------------------------------------------------------------

constexpr int ScreenRows = 25;
constexpr int ScreenCols = 80;
constexpr uint8_t StartAttr = 0x07;  // light grey on black

struct Cell {
  uint8_t Char;  // code page 437 byte
  uint8_t Attr;  // background * 16 + foreground
};

struct ScreenState {
  Cell Cells[ScreenRows][ScreenCols];  // [row - 1][col - 1]
  int CursorCol;                       // 1-80
  int CursorRow;                       // 1-25
  uint8_t Fore;                        // 0-15
  uint8_t Back;                        // 0-7 (only the low three bits are kept)
  int WinLeft, WinTop, WinRight, WinBottom;  // output window, full screen by default
};
extern ScreenState Screen;

void ScreenReset();                 // blank cells in StartAttr, cursor (1, 1), full window
void ClrScr();                      // clears the window with the current attribute; cursor to its top left
void GotoXY(int col, int row);      // relative to the window; ignored when outside it
int WhereX();                       // cursor column, relative to the window
int WhereY();                       // cursor row, relative to the window
void TextColor(int fore);           // 0-15
void TextBackground(int back);      // keeps the low three bits
void NormVideo();                   // restores StartAttr
uint8_t TextAttr();                 // the current attribute byte
void WriteText(std::string_view cp437);  // at the cursor; wraps at the window's right, scrolls at its bottom
void WriteLn(std::string_view cp437 = {});  // text, then column 1 of the next row
void Window(int left, int top, int right, int bottom);
void FullWindow();

// Reading the cell array (tests, the kept screen after an end, the tools).
uint8_t CellChar(int col, int row);
uint8_t CellAttr(int col, int row);
std::string RowText(int row);                       // whole row, UTF-8
std::string RowText(int row, int col, int length);  // part of a row, UTF-8
std::string ScreenDump();                           // all rows with numbers, and the cursor

// Code page 437 <-> Unicode. 0x00-0x1F are the PC's graphic characters
// (24 is an up arrow), 0x7F is a house, 0xB0 a light shade ...
char32_t Cp437ToUnicode(uint8_t byte);
int UnicodeToCp437(char32_t ch);                    // -1 when code page 437 has no such character
std::string Cp437ToUtf8(std::string_view cp437);
// False, with the byte offset of the first bad character in *badAt, when the
// text is not valid UTF-8 or holds a character code page 437 lacks.
bool Utf8ToCp437(std::string_view utf8, std::string& cp437, size_t* badAt = nullptr);
std::string CodePointToUtf8(char32_t ch);  // one character's UTF-8 bytes
// The composed form (NFC) of valid UTF-8: a letter followed by combining
// accents becomes the accented letter (i and U+0301 give í); other text is
// returned as it is.
std::string ComposeUtf8(std::string_view utf8);
// Every character without a code page 437 form replaced by its closest code
// page 437 letters through ICU (Š to S, ł to l, œ to oe); a combining mark
// left over after composing is dropped (t͡s to ts); characters that have a
// form stay as they are, and one with no close letter stays too.
// UTF-8 in and out, composed first.
std::string TransliterateForCp437(std::string_view utf8);
// The UTF-8 character at text[i] (i < text.size()) in *ch; returns its length,
// 0 when the bytes there are not valid UTF-8 (overlong forms and surrogates
// included).
size_t DecodeUtf8(std::string_view text, size_t i, char32_t& ch);

// ---------------------------------------------------------------------------
// Keyboard: the PC's codes. An extended key gives 0, then its scan code.
// ---------------------------------------------------------------------------

uint8_t ReadKey();   // presents the screen, then blocks for one code
bool KeyPressed();   // presents the screen; true when a code is waiting
int PeekKey();       // presents the screen; the code waiting, left for ReadKey; -1 when none

enum class Key : uint8_t {  // scan codes of extended keys
  ShiftTab = 15,
  F1 = 59, F2, F3, F4, F5, F6, F7, F8, F9, F10,
  Home = 71, Up = 72, PgUp = 73, Left = 75, Right = 77, End = 79,
  Down = 80, PgDn = 81, Insert = 82, Delete = 83,
};
constexpr uint8_t KeyEnter = 13, KeyEsc = 27, KeyBackspace = 8, KeyTab = 9;

// The code with a-z made A-Z; every other code, accented letters included,
// as it is.
constexpr uint8_t UpCase(uint8_t code) {
  return code >= 'a' && code <= 'z' ? static_cast<uint8_t>(code - 'a' + 'A') : code;
}

// Scripted keyboard (platform_headless only). A read from an empty script
// throws KeyScriptEmpty, whose message holds the screen: a test fails with
// what the user would have seen instead of blocking.
void ScriptKeys(std::string_view cp437);  // each byte is one code
void ScriptKey(Key key);                  // 0, then the scan code
// Tests: runs action when the script reaches this place, as if a key had
// been pressed that does something outside the program (another terminal).
void ScriptAction(std::function<void()> action);
void ScriptClear();
size_t ScriptRemaining();
// A termination request (as SIGTERM or a closed terminal gives) arrives at
// the first blocking read that finds the script empty, instead of the
// KeyScriptEmpty failure: the program ends as if killed while it waited.
void ScriptTermination();
// Each Delay then calls observer with its length, the screen as the pause
// shows it (empty: no observer). Delays do not sleep on this presentation.
void ObserveDelaysForTest(std::function<void(int milliseconds)> observer);
struct KeyScriptEmpty : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The terminal presentation's decoding of what curses reads, for tests and
// fuzzing: each event as wget_wch gives it (FunctionKey: it returned
// KEY_CODE_YES, Key a curses key number; else Key is a character), all of
// them at hand at once. Returns the PC codes the keys give.
struct TerminalKeyEvent {
  bool FunctionKey;
  uint32_t Key;
};
std::vector<uint8_t> DecodeTerminalKeys(const std::vector<TerminalKeyEvent>& events);

// ---------------------------------------------------------------------------
// Files and names
// ---------------------------------------------------------------------------

enum : int {  // status numbers, as the engine reports them
  StatusOk = 0,
  StatusFileNotFound = 2,
  StatusPathNotFound = 3,
  StatusTooManyFiles = 4,
  StatusAccessDenied = 5,
  StatusShortRead = 100,
  StatusShortWrite = 101,
  StatusNotOpen = 103,
};
std::string StatusReason(int status);  // "file not found" ...

// Resolves a name written the PC's way (C:\CATALOG\SHLVBOOK.DAT; drive X: is
// the directory in $SHLVOX_DRIVE_X) or the Linux way. Each component matches
// an existing entry regardless of case, an exact match preferred; a missing
// last component keeps its name as given (so it can be created). Blanks in
// the file's own name, or at either end of a directory component, and
// control codes anywhere make the name invalid; so does a drive mapped to a
// directory that is not there. Returns a status; on success *hostPath is the
// Linux path.
int ResolveName(std::string_view name, std::string& hostPath);

// Why the folder of name cannot be reached, in words for the user: which
// drive letter has no SHLVOX_DRIVE_X or names a folder that is not there,
// which folder does not exist (with the Linux path to create), which name
// has a blank where none may be. Empty when the name's folder is there.
std::string PathHint(std::string_view name);

// A file of fixed-length records, read and written one whole record at a time.
//
// A file is also mapped, shared, so that a record lying wholly inside the
// file is read (and, opened for reading and writing, overwritten) by a
// memory copy instead of a system call. Only how the bytes move differs: every
// write reaches the file at the same moment, with the same bytes, as a
// pwrite would, and a write that lengthens the file is a pwrite, so lengths
// stay exact. A write that leaves a gap reserves the gap's blocks first, so
// a later copy into it cannot meet a full disk; a file another program
// shortens, or one whose gap cannot be reserved, goes back to plain reads
// and writes, which then report what they meet as usual.
struct PlatformFile {
  std::string Name;        // as given
  int Fd = -1;             // -1 when not open
  int RecLen = 0;
  uint8_t* Map = nullptr;  // the shared mapping; nullptr: plain reads and writes only
  size_t MapBytes = 0;     // length of the mapping: every record a 16-bit number can name
  bool MapWritable = false;  // the mapping takes writes (the file was opened for them)
  int64_t Bytes = 0;       // file length as this handle has made it (mapped files only)
};
int FileCreate(PlatformFile& f, std::string_view name, int recLen);  // empties an existing file
int FileOpen(PlatformFile& f, std::string_view name, int recLen);    // existing file, read and write
int FileOpenReadOnly(PlatformFile& f, std::string_view name, int recLen);  // a write then fails
int FileReadRecord(PlatformFile& f, int16_t n, void* buffer);        // StatusShortRead past the end
int FileWriteRecord(PlatformFile& f, int16_t n, const void* buffer);
// Records first .. first + count - 1 written in one go, each from its own
// buffer, by pwritev and never through the mapping (so that a writer's
// resident memory does not grow by the pages it writes out). One write for
// the fault seam; the watch sees each record.
int FileWriteRecords(PlatformFile& f, int16_t first, int count, const void* const* records);
// The disk's blocks for the file's first `bytes` bytes taken now, its length
// unchanged, so that writes there later cannot meet a full disk. A file
// system that cannot reserve is let be (StatusOk).
int FileReserve(PlatformFile& f, int64_t bytes);
int FileSizeBytes(PlatformFile& f, int64_t& bytes);
int FileClose(PlatformFile& f);
// Off: files created or opened afterwards move every record by pread and
// pwrite. On at start and after PlatformReset. Lets a test run one workload
// both ways and compare the files.
void SetFileMappingForTest(bool on);

// The same, created empty when it does not exist; an existing file is kept as it is.
int FileOpenOrCreate(PlatformFile& f, std::string_view name, int recLen);
// Cuts the file (or lengthens it with zeros) to the given number of records.
int FileSetRecordCount(PlatformFile& f, int64_t records);

// Durability: the file's data and size on the disk (fsync). A folder is
// synced after files were created in it, so their names survive a crash too.
int FileSync(PlatformFile& f);
int SyncFolderOf(std::string_view name);  // the folder that holds the named file
// The disk started on the file's written data, not waited for and promising
// nothing (a FileSync still must follow): several files then go out at once.
void FileStartSync(PlatformFile& f);

// Kernel locks on one byte of an open file, beyond its data (open file
// description locks: each open of the file holds its own locks, and the
// kernel releases them when the file is closed or the process ends, however
// it ends). With wait false a lock held elsewhere gives false at once.
// False also when the system refuses the lock itself (no locks left, a file
// opened for reading asked for an exclusive lock): LastFileFailureWords then
// says why, and is empty when the lock is merely held elsewhere.
enum class LockMode { Unlock, Shared, Exclusive };
bool FileLockByte(PlatformFile& f, int64_t offset, LockMode mode, bool wait);

// The last failure of a record-file operation in words ("disk full",
// "file too large" ...), for a message besides its status number; empty
// when the failure had no reason from the system (a short read at the end).
std::string LastFileFailureWords();

// Fault injection, for tests only: the record writes (FileWriteRecord),
// syncs (FileSync, SyncFolderOf) and byte locks taken (FileLockByte other
// than Unlock) of the process are counted from the call on, and at the n-th
// one (counting from 1) the fault happens: FailWrite, FailSync and FailLock
// make it and every later one fail with errno err (a disk that stays full,
// a lock table that stays full); EndBeforeWrite and EndAfterWrite end the
// process with _exit(FaultExitCode) just before or just after the n-th
// write, as a kill would.
enum class FaultKind { None, FailWrite, FailSync, EndBeforeWrite, EndAfterWrite, FailLock };
constexpr int FaultExitCode = 86;
void SetFaultForTest(FaultKind kind, long n, int err = 0);
// Syncs counted (and failed as planned) but not done: tests that commit
// thousands of times need no real disk flushes.
void SkipSyncsForTest(bool skip);
long FaultWritesCounted();  // record writes since SetFaultForTest
long FaultSyncsCounted();   // syncs since SetFaultForTest

// What reaches the disk, step by step, as the seam sees it: a test records
// the steps of a run and checks their order.
enum class DurableStepKind {
  Create,      // a file made anew (FileCreate): its name needs its folder synced
  Write,       // one record written, after it succeeded
  Sync,        // a file synced, after it succeeded (or skipped by SkipSyncsForTest)
  FolderSync,  // a folder synced, likewise
};
struct DurableStep {
  DurableStepKind Kind;
  const PlatformFile* File;  // Create, Write, Sync: the handle; nullptr for a folder
  std::string_view Folder;   // FolderSync: the folder's Linux path; else empty
  int16_t Record;            // Write: the record number; else 0
  const void* Bytes;         // Write: the record's bytes (File->RecLen of them); else nullptr
};
// Called at every step of the process; nullptr: none.
void SetDurableWatchForTest(void (*watch)(const DurableStep& step));

// Text files. Lines are written with CR LF; a line read may end in CR LF or
// LF alone, and a CR is never part of the value.
int ReadTextFile(std::string_view name, std::vector<std::string>& lines);
int WriteTextFile(std::string_view name, const std::vector<std::string>& lines);

// ---------------------------------------------------------------------------
// Free space, clock, delay
// ---------------------------------------------------------------------------

// Free space, in kilobytes of 1024 bytes, of the drive or directory a
// configured path names: "C:" or "C:\CAT\" asks $SHLVOX_DRIVE_C, a Linux path
// asks that directory (or its nearest existing parent), "" the current
// directory. 65535 when nothing can be asked.
double FreeSpaceKB(std::string_view path);
void SetFreeSpaceForTest(std::function<double(std::string_view path)> answer);  // empty: the real answer
// The same file system's free bytes, for the room a commit needs; -1 when
// nothing can be asked. Not answered by SetFreeSpaceForTest, which stands
// for the drive checks of the forms.
int64_t RoomBytes(std::string_view path);
void SetRoomForTest(std::function<int64_t(std::string_view path)> answer);  // empty: the real answer

struct SystemDate {
  int Year;   // e.g. 2026
  int Month;  // 1-12
  int Day;    // 1-31
};
SystemDate Today();
void SetTodayForTest(int year, int month, int day);  // year 0: the real clock again

void Delay(int milliseconds);  // presents the screen, then sleeps (headless: no sleep)
// Sleeps in both presentations and is no wait: nothing presented, no hooks
// (a tool waiting for a lock).
void PauseMilliseconds(int milliseconds);

// ---------------------------------------------------------------------------
// Printer: LPT1 as a byte stream. $SHLVOX_PRINTER unset: the file LPT1.PRN
// in the current directory, replaced by each run; "|command": the bytes go to
// the command's standard input; anything else: a file or device path.
// ---------------------------------------------------------------------------

int PrinterOpen();
int PrinterWrite(std::string_view bytes);
int PrinterClose();
// What LPT1 stands for, for messages: "LPT1.PRN", the path, or "|command".
std::string PrinterTarget();

// ---------------------------------------------------------------------------
// Command line, alike in every program and tool
// ---------------------------------------------------------------------------

struct ProgramUsage {
  const char* Name;      // the program's name, used when argv[0] gives none
  const char* Synopsis;  // what follows the name on the usage line; one line per form, split by '\n'
  const char* Details;   // the rest of --help: what it does, options, exit codes ("" for none)
};

const char* ShelvoxVersion();  // "1.01"
// True for an argument that is an option: "-" followed by anything ("-" alone
// is not one).
bool IsOptionArgument(const char* arg);
// Looks at the whole command line before the program starts (no terminal
// needed). --help or -h: the usage and details on standard output, 0.
// --version: "NAME (Shelvox) VERSION" on standard output, 0. An option that
// is neither these nor one of own ("--from" also matches "--from=10"): the
// usage on standard error with a line "options: OWN... --help --version"
// (-h, the short --help, not named), 2. Otherwise -1: the program goes on.
int CheckStandardOptions(int argc, char** argv, const ProgramUsage& usage,
                         std::initializer_list<std::string_view> own = {});
// A wrong command line the program found itself: "NAME: message" and the
// usage on standard error; returns 2, the exit code to end with.
int UsageError(int argc, char** argv, const ProgramUsage& usage, std::string_view message);

// ---------------------------------------------------------------------------
// Ending the program
// ---------------------------------------------------------------------------

// Thrown by EndProgram; RunProgram catches it and exits with its code. Tests
// catch it to observe an end without the test process ending. Never catch it
// (or catch (...)) anywhere else.
struct ProgramEnded {
  int ExitCode;
};
[[noreturn]] void EndProgram(int exitCode);

// The message now on the screen must stay readable after the end: the
// terminal presentation writes the screen's non-blank rows to standard output
// after leaving full-screen mode.
void KeepScreenAfterEnd();
bool ScreenKeptAfterEnd();

// Lines (UTF-8) that explain an end: written to standard error after the
// terminal is given back, below the kept screen. The same line is kept once.
// The tools, which have no terminal, print them themselves.
void AddEndNote(std::string_view utf8);
const std::vector<std::string>& EndNotes();

// An input/output failure outside the engine: one line on standard error
// naming the error number, the file and the reason; exit code = number.
[[noreturn]] void RunTimeError(int number, std::string_view file, std::string_view reason);

// A mistake of the program itself, which no input can cause (a caller
// breaking a rule of an interface): the terminal given back as at every
// other end, what on one line on standard error, then abort.
[[noreturn]] void ProgramMistake(std::string_view what);

// The orderly close that SIGHUP and SIGTERM run: the operation under way
// finishes, and at the next wait (ReadKey, KeyPressed, Delay) the registered
// routine runs (it closes what is open), then the program ends with code 0.
void SetOrderlyClose(void (*close)());

// Called before and after every wait (ReadKey, KeyPressed, Delay): the
// shared library lock is let go while the program waits for the user.
void SetWaitHooks(void (*beforeWait)(), void (*afterWait)());

// Runs a program's body on the presentation linked in: checks that standard
// input and output are terminals (terminal presentation), starts it, runs
// body, restores the terminal on every end and returns the exit code.
int RunProgram(int argc, char** argv, int (*body)(int argc, char** argv));

// Tests: runs body and returns the code of the EndProgram that ended it, or
// -1 when body returned by itself. Headless presentation only.
int CatchProgramEnd(const std::function<void()>& body);

// Program-wide state back to a fresh start (screen, key script, test
// overrides, kept-screen flag, orderly close). Tests call it first.
void PlatformReset();
