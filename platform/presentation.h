// The seam between the platform core and its two presentations. Only the
// platform's own source files include this header.
//
// The core (cells, keyboard queue, files, program end) never calls a
// presentation by name: each presentation defines the public entry points
// that wait or start the program (ReadKey, KeyPressed, Delay, RunProgram,
// PlatformReset) as one-line calls into the core that hand over its table of
// operations. So the core archive has no references into the presentation
// archives, and linking both presentations into one program fails loudly.
#pragma once

#include <platform/platform.h>

#include <csignal>
#include <cstdint>
#include <deque>
#include <functional>

struct Presentation {
  // Gets the terminal ready. False when it cannot (the message is already on
  // standard error); the program then ends with exit code 1.
  bool (*Start)(const char* programName);
  // Gives the terminal back. True when it had been started (so the kept
  // screen can follow on standard output). Safe to call more than once.
  bool (*Stop)();
  // Copies the cell array to the terminal.
  void (*Present)();
  // Appends the codes of one key to codes. With wait false it returns at
  // once; false when no code was added. Returns early, adding nothing, when
  // a termination request arrives.
  bool (*NextKeyCodes)(bool wait, std::deque<uint8_t>& codes);
  // Sleeps, returning early on a termination request.
  void (*Sleep)(int milliseconds);
};

// Keyboard waits shared by both presentations: the queue of codes already
// read (a scan code after its 0), and the orderly close on a termination
// request before and after every wait.
uint8_t ReadKeyThrough(const Presentation& p);
bool KeyPressedThrough(const Presentation& p);
int PeekKeyThrough(const Presentation& p);
void DelayThrough(const Presentation& p, int milliseconds);
std::deque<uint8_t>& PendingKeyCodes();

// Records the presentation now running, so that every end (a run-time
// error, an exception nobody caught) gives the terminal back.
void PresentationStarted(const Presentation& p);

int RunProgramThrough(const Presentation& p, int argc, char** argv,
                      int (*body)(int argc, char** argv));

// Everything of the core back to a fresh start; PlatformReset of each
// presentation calls it and then resets its own state. The parts, one per
// source file:
void PlatformResetCore();
void ResetKeyboardQueue();
void ResetClockAndSpace();
void ResetFileMapping();
void ResetPrinter();
void ResetProgramEnd();

// Runs the orderly close and ends the program with code 0 when a
// termination request is waiting; returns otherwise.
void HonourTerminationRequest();
// The end a termination request asks for where no close can run: the
// terminal given back, then the program ended by the signal that asked.
[[noreturn]] void EndAsSignalled();
// The screen as it is now on the terminal, outside any wait for a key.
void PresentActiveScreen();
// True while the orderly close runs: waits then return at once.
bool OrderlyCloseRunning();

// Set by the SIGHUP/SIGTERM handler (or by a hang-up the terminal notices);
// the next wait runs the orderly close.
extern volatile std::sig_atomic_t TerminationRequested;
// Read end of the pipe the signal handlers write one byte to, so a
// presentation blocked in poll() wakes at once; -1 when not running.
int WakeReadFd();
// Async-signal-safe: wakes a presentation blocked in poll().
void WakePresentation();
// Drains the wake pipe after poll() reported it readable.
void DrainWakePipe();
// Marks a termination request from ordinary code (a hang-up of the terminal).
void RequestTermination();

// Splits a name into the Linux directory it starts from ("" the current
// directory, "/" the root, or the mapped directory of its drive letter) and
// the rest with slashes for backslashes. StatusPathNotFound for an unmapped
// drive.
int HostPathOf(std::string_view name, std::string& base, std::string& rest);

// The fault seam's steps around one record write, one sync and one lock:
// the errno to fail with (0: go on), or the process ended. FaultAfterWrite
// may end it. The steps that reached the disk are told to the watch.
int FaultBeforeWrite();
void FaultAfterWrite(const PlatformFile& f, int16_t n, const void* bytes, int64_t offset, int64_t length);
int FaultBeforeSync();
int FaultBeforeLock();
void WatchStep(const DurableStep& step);
// Records the errno of a failing record-file operation (0 on a new one).
void NoteFileFailure(int err);
int LastFileFailureErrno();  // what NoteFileFailure noted last
// The hooks SetWaitHooks installed; each does nothing when none is set.
void RunBeforeWaitHook();
void RunAfterWaitHook();
void ResetDurable();
bool SyncsSkipped();  // SkipSyncsForTest is on

// The open unit of work's side of the record files (journal.cpp). A file
// opened while a unit is open shares what the unit holds for it.
int HoldOpenedFile(PlatformFile& f);  // StatusOk or the fstat's status
int HeldWrite(PlatformFile& f, int64_t offset, const void* bytes, int length);
// StatusOk with the bytes, StatusShortRead past the held length, or
// HeldReadAsUsual: the unit holds nothing there, the file's bytes stand.
constexpr int HeldReadAsUsual = -1;
int HeldRead(PlatformFile& f, int64_t offset, void* bytes, int length);
int HeldResize(PlatformFile& f, int64_t bytes);
int HeldCreate(PlatformFile& f, bool made);  // the file made anew (made: it was not there): empty to the unit
int64_t HeldBytes(const PlatformFile& f);
void LetGoOfHeldFile(PlatformFile& f);  // the handle is being closed
void ResetUnitOfWork();

// errno to the nearest status number; fallback for errors with no better
// match (the short-read or short-write status of the operation).
int StatusFromErrno(int err, int fallback);

// Key decoding of the terminal presentation (keydecode.cpp). What a curses
// read gave: nothing (no key came in time), a character, or a function key.
enum class TerminalInput { None, Character, FunctionKey };
// Reads the key after an Esc; wait: allow the usual short wait for it.
using TerminalFollowingKey = std::function<TerminalInput(uint32_t& key, bool wait)>;
// Curses code of a numeric-keypad character: this base + the character.
constexpr int TerminalKeypadCharBase = 0x6000;
// Appends the codes of one key; false for a key with none.
bool TerminalCodesOf(bool functionKey, uint32_t key, std::deque<uint8_t>& codes);
// After an Esc: Esc and the key behind it, or a whole unlisted escape
// sequence read and dropped (false).
bool TerminalCodesAfterEsc(std::deque<uint8_t>& codes, const TerminalFollowingKey& following);
