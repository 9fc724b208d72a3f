// The waits: ReadKey, KeyPressed and Delay as both presentations share them.
// A key arrives as one or two codes (0 and a scan code); the codes not yet
// returned wait in Pending, so a scan code left behind by a read of its 0 is
// really the next key read.
#include "presentation.h"

static struct KeyboardState {
  std::deque<uint8_t> Pending;  // codes read from the presentation, not yet returned
} Keyboard;

std::deque<uint8_t>& PendingKeyCodes() {
  return Keyboard.Pending;
}

void ResetKeyboardQueue() {
  Keyboard.Pending.clear();
}

uint8_t ReadKeyThrough(const Presentation& p) {
  for (;;) {
    HonourTerminationRequest();
    // The orderly close should not wait for keys; an Esc leaves any prompt.
    if (OrderlyCloseRunning()) return KeyEsc;
    if (!Keyboard.Pending.empty()) {
      uint8_t code = Keyboard.Pending.front();
      Keyboard.Pending.pop_front();
      return code;
    }
    p.Present();
    HonourTerminationRequest();
    RunBeforeWaitHook();
    p.NextKeyCodes(true, Keyboard.Pending);
    RunAfterWaitHook();
  }
}

int PeekKeyThrough(const Presentation& p) {
  if (!KeyPressedThrough(p)) return -1;
  return Keyboard.Pending.empty() ? -1 : Keyboard.Pending.front();
}

bool KeyPressedThrough(const Presentation& p) {
  HonourTerminationRequest();
  if (OrderlyCloseRunning()) return false;
  p.Present();
  HonourTerminationRequest();
  if (Keyboard.Pending.empty()) {
    RunBeforeWaitHook();
    p.NextKeyCodes(false, Keyboard.Pending);
    RunAfterWaitHook();
  }
  HonourTerminationRequest();
  return !Keyboard.Pending.empty();
}

void DelayThrough(const Presentation& p, int milliseconds) {
  HonourTerminationRequest();
  if (OrderlyCloseRunning()) return;
  p.Present();
  HonourTerminationRequest();
  RunBeforeWaitHook();
  if (milliseconds > 0) p.Sleep(milliseconds);
  RunAfterWaitHook();
  HonourTerminationRequest();
}
