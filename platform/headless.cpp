// The headless presentation, for tests: the cell array is never drawn and
// the keys come from a script. A read from an empty script throws
// KeyScriptEmpty with the screen in its message, so a test that forgot a
// key fails showing what the user would have seen instead of blocking.
#include "presentation.h"

#include <utility>

static struct KeyScriptState {
  std::deque<uint8_t> Codes;                       // codes still to be read, in order
  bool TerminateWhenDry = false;                   // the next read of an empty script requests termination
  std::function<void(int milliseconds)> OnDelay;   // told of every Delay; empty: nobody
  // Actions to run when the script has been read up to a place: each
  // before the code that was Codes.size() when it was scripted.
  std::deque<std::pair<size_t, std::function<void()>>> Actions;
  size_t Taken = 0;  // codes read from the script so far
} KeyScript;

void ScriptKeys(std::string_view cp437) {
  for (char c : cp437) KeyScript.Codes.push_back(static_cast<uint8_t>(c));
}

void ScriptKey(Key key) {
  KeyScript.Codes.push_back(0);
  KeyScript.Codes.push_back(static_cast<uint8_t>(key));
}

void ScriptAction(std::function<void()> action) {
  KeyScript.Actions.emplace_back(KeyScript.Taken + KeyScript.Codes.size(), std::move(action));
}

void ScriptClear() {
  KeyScript.Codes.clear();
  KeyScript.TerminateWhenDry = false;
  KeyScript.Actions.clear();
  KeyScript.Taken = 0;
  PendingKeyCodes().clear();
}

void ScriptTermination() {
  KeyScript.TerminateWhenDry = true;
}

void ObserveDelaysForTest(std::function<void(int milliseconds)> observer) {
  KeyScript.OnDelay = std::move(observer);
}

// Codes moved to the pending queue by KeyPressed have not been read yet.
size_t ScriptRemaining() {
  return KeyScript.Codes.size() + PendingKeyCodes().size();
}

static bool StartHeadless(const char*) {
  return true;
}
static bool StopHeadless() {
  return false;
}
static void PresentNothing() {}

static bool NextScriptedCode(bool wait, std::deque<uint8_t>& codes) {
  while (!KeyScript.Actions.empty() && KeyScript.Actions.front().first <= KeyScript.Taken) {
    std::function<void()> action = std::move(KeyScript.Actions.front().second);
    KeyScript.Actions.pop_front();
    action();
  }
  if (KeyScript.Codes.empty()) {
    if (!wait) return false;
    if (KeyScript.TerminateWhenDry) {
      KeyScript.TerminateWhenDry = false;
      RequestTermination();  // the read loop honours it before reading again
      return false;
    }
    throw KeyScriptEmpty("the key script ran dry; the screen:\n" + ScreenDump());
  }
  codes.push_back(KeyScript.Codes.front());
  KeyScript.Codes.pop_front();
  ++KeyScript.Taken;
  return true;
}

static void SleepNot(int milliseconds) {
  if (KeyScript.OnDelay) KeyScript.OnDelay(milliseconds);
}

static const Presentation Headless = {StartHeadless, StopHeadless, PresentNothing, NextScriptedCode,
                                      SleepNot};

uint8_t ReadKey() {
  return ReadKeyThrough(Headless);
}
bool KeyPressed() {
  return KeyPressedThrough(Headless);
}
int PeekKey() {
  return PeekKeyThrough(Headless);
}
void Delay(int milliseconds) {
  DelayThrough(Headless, milliseconds);
}

int RunProgram(int argc, char** argv, int (*body)(int argc, char** argv)) {
  return RunProgramThrough(Headless, argc, argv, body);
}

void PlatformReset() {
  PlatformResetCore();
  KeyScript = KeyScriptState{};
}
