// The terminal presentation: the cell array drawn through ncursesw at the
// top left of the terminal, and the real keyboard mapped to the PC's codes.
//
// Only the cells that changed since the last presentation are drawn; a
// resize or a terminal too small to hold 80 x 25 forces a full repaint once
// the screen fits again. Waiting happens in poll() on standard input and on
// the wake pipe of the termination handlers, so a SIGTERM or SIGHUP is seen
// at once, and a SIGWINCH (chained after ncurses' own handler) too.
#define NCURSES_WIDECHAR 1
#include <curses.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "presentation.h"

enum class ColourDepth { None, Eight, Sixteen };

constexpr uint32_t NotShown = 0xFFFFFFFF;  // a cell the terminal must be sent again

static struct TerminalState {
  bool Running = false;                     // between Start and Stop
  SCREEN* Term = nullptr;                   // the ncurses screen of stdin/stdout
  ColourDepth Colours = ColourDepth::None;  // how attributes become colours
  uint32_t Shown[ScreenRows][ScreenCols];   // char | attr << 8 as last drawn, or NotShown
  bool TooSmall = false;                    // the terminal shows the "enlarge" message
  struct sigaction NcursesWinch;            // ncurses' SIGWINCH handler, called first by ours
} Terminal;

static const char TooSmallMessage[] = "Please make the window at least 80 x 25 characters.";

// PC colour numbers (0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta,
// 6 brown, 7 light grey) to curses colours, which order red and blue the
// other way round.
static const short CursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                      COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// Pair 0 is the terminal's fixed pair, made light grey on black; the pair
// number light grey on black would have had goes to black on black.
static short PairOf(int fore, int back) {
  int n = Terminal.Colours == ColourDepth::Sixteen ? back * 16 + fore : back * 8 + fore;
  if (n == 7) return 0;
  if (n == 0) return 7;
  return static_cast<short>(n);
}

static void SetUpColours() {
  Terminal.Colours = ColourDepth::None;
  if (!has_colors() || start_color() == ERR) return;
  if (COLORS >= 16 && COLOR_PAIRS >= 128)
    Terminal.Colours = ColourDepth::Sixteen;
  else if (COLORS >= 8 && COLOR_PAIRS >= 64)
    Terminal.Colours = ColourDepth::Eight;
  else
    return;
  assume_default_colors(COLOR_WHITE, COLOR_BLACK);
  int fores = Terminal.Colours == ColourDepth::Sixteen ? 16 : 8;
  for (int back = 0; back < 8; ++back)
    for (int fore = 0; fore < fores; ++fore) {
      short pair = PairOf(fore, back);
      if (pair == 0) continue;
      short cursesFore = static_cast<short>(CursesColour[fore & 7] + (fore & 8));
      init_pair(pair, cursesFore, CursesColour[back]);
    }
}

static void CellLook(uint8_t attr, attr_t& attrs, short& pair) {
  int fore = attr & 0x0F, back = (attr >> 4) & 0x07;
  attrs = A_NORMAL;
  pair = 0;
  switch (Terminal.Colours) {
    case ColourDepth::Sixteen:
      pair = PairOf(fore, back);
      break;
    case ColourDepth::Eight:  // bright foregrounds as bold
      pair = PairOf(fore & 7, back);
      if (fore & 8) attrs |= A_BOLD;
      break;
    case ColourDepth::None:
      if (back != 0) attrs |= A_REVERSE;
      if (fore & 8) attrs |= A_BOLD;
      break;
  }
}

static void ForgetShownCells() {
  for (auto& row : Terminal.Shown)
    for (uint32_t& cell : row) cell = NotShown;
  clearok(curscr, TRUE);
}

// Waits for input on the terminal or a wake-up of the termination handlers
// (or a signal). A terminal that has gone away counts as a hang-up.
static void WaitForInput(int timeoutMs) {
  pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {WakeReadFd(), POLLIN, 0}};
  int n = poll(fds, WakeReadFd() >= 0 ? 2 : 1, timeoutMs);
  if (n <= 0) return;
  if (fds[1].revents & POLLIN) DrainWakePipe();
  if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
    RequestTermination();
  } else if (fds[0].revents & POLLIN) {
    int waiting = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) == 0 && waiting == 0) RequestTermination();
  }
}

// While the terminal is smaller than the screen: the message, and nothing
// else, until a resize makes it fit (or the program is asked to end).
static bool WaitUntilBigEnough() {
  for (;;) {
    int rows, cols;
    getmaxyx(stdscr, rows, cols);
    if (rows >= ScreenRows && cols >= ScreenCols) {
      if (Terminal.TooSmall) {
        Terminal.TooSmall = false;
        erase();
        ForgetShownCells();
      }
      return true;
    }
    if (!Terminal.TooSmall) {
      Terminal.TooSmall = true;
      attrset(A_NORMAL);
      erase();
      mvaddstr(0, 0, TooSmallMessage);
      refresh();
    }
    if (TerminationRequested) return false;
    wint_t ch;
    int got = wget_wch(stdscr, &ch);
    if (got == KEY_CODE_YES && ch == KEY_RESIZE) {
      Terminal.TooSmall = false;  // draw the message again at the new size
      continue;
    }
    if (got == ERR) WaitForInput(-1);  // keys typed meanwhile are dropped
  }
}

static void PresentTerminal() {
  if (!Terminal.Running || !WaitUntilBigEnough()) return;
  for (int row = 0; row < ScreenRows; ++row)
    for (int col = 0; col < ScreenCols; ++col) {
      const Cell& cell = Screen.Cells[row][col];
      uint32_t look = cell.Char | (static_cast<uint32_t>(cell.Attr) << 8);
      if (Terminal.Shown[row][col] == look) continue;
      Terminal.Shown[row][col] = look;
      attr_t attrs;
      short pair;
      CellLook(cell.Attr, attrs, pair);
      wchar_t glyph[2] = {static_cast<wchar_t>(Cp437ToUnicode(cell.Char)), 0};
      cchar_t c;
      setcchar(&c, glyph, attrs, pair, nullptr);
      mvadd_wch(row, col, &c);  // ERR in the bottom-right corner, but drawn
    }
  move(Screen.CursorRow - 1, Screen.CursorCol - 1);
  refresh();
}

static void Repaint() {
  erase();
  ForgetShownCells();
  PresentTerminal();
}

// Keys of the numeric keypad in application mode, for terminal descriptions
// that leave them out (tmux and screen list none of them): Enter gives Enter
// and the others the characters printed on them. Unlisted, they would be
// dropped as unknown sequences.

static void DefineMissingKeypadKeys() {
  static const struct {
    const char* Sequence;  // what the terminal sends
    int Code;              // curses code we have it give
  } keypad[] = {
      {"\033OM", KEY_ENTER},           {"\033Oj", TerminalKeypadCharBase + '*'},
      {"\033Ok", TerminalKeypadCharBase + '+'}, {"\033Ol", TerminalKeypadCharBase + ','},
      {"\033Om", TerminalKeypadCharBase + '-'}, {"\033On", TerminalKeypadCharBase + '.'},
      {"\033Oo", TerminalKeypadCharBase + '/'}, {"\033OX", TerminalKeypadCharBase + '='},
      {"\033Op", TerminalKeypadCharBase + '0'}, {"\033Oq", TerminalKeypadCharBase + '1'},
      {"\033Or", TerminalKeypadCharBase + '2'}, {"\033Os", TerminalKeypadCharBase + '3'},
      {"\033Ot", TerminalKeypadCharBase + '4'}, {"\033Ou", TerminalKeypadCharBase + '5'},
      {"\033Ov", TerminalKeypadCharBase + '6'}, {"\033Ow", TerminalKeypadCharBase + '7'},
      {"\033Ox", TerminalKeypadCharBase + '8'}, {"\033Oy", TerminalKeypadCharBase + '9'},
  };
  for (const auto& key : keypad)
    if (key_defined(key.Sequence) == 0) define_key(key.Sequence, key.Code);
}

static bool StartTerminal(const char* programName);
static const Presentation& TerminalOperations();

// A program that waits without RunProgram still gets a terminal.
static void StartOnFirstUse() {
  if (Terminal.Running) return;
  if (!StartTerminal("shelvox")) std::exit(1);
  PresentationStarted(TerminalOperations());
}

constexpr int EscDelayMs = 25;  // a lone Esc is an Esc after this long

// The next key curses has, waiting at most EscDelayMs for it; ERR when
// none came. A resize is carried out, not returned.
static int FollowingKey(wint_t& key, bool wait) {
  int kind = wget_wch(stdscr, &key);
  if (kind == ERR && wait) {
    WaitForInput(EscDelayMs);
    kind = wget_wch(stdscr, &key);
  }
  if (kind == KEY_CODE_YES && key == KEY_RESIZE) {
    Repaint();
    return ERR;
  }
  return kind;
}

// What follows an Esc, read through curses.
static bool CodesAfterEsc(std::deque<uint8_t>& codes) {
  return TerminalCodesAfterEsc(codes, [](uint32_t& key, bool wait) {
    wint_t read = 0;
    const int kind = FollowingKey(read, wait);
    key = static_cast<uint32_t>(read);
    return kind == ERR ? TerminalInput::None
                       : kind == KEY_CODE_YES ? TerminalInput::FunctionKey : TerminalInput::Character;
  });
}

static bool NextTerminalKeyCodes(bool wait, std::deque<uint8_t>& codes) {
  StartOnFirstUse();
  for (;;) {
    if (TerminationRequested) return false;
    wint_t key;
    int kind = wget_wch(stdscr, &key);
    if (kind == ERR) {
      if (!wait) return false;
      WaitForInput(-1);
      continue;
    }
    if (kind == KEY_CODE_YES && key == KEY_RESIZE) {
      Repaint();
      continue;
    }
    if ((kind == OK && key == KeyEsc) ? CodesAfterEsc(codes) : TerminalCodesOf(kind == KEY_CODE_YES, static_cast<uint32_t>(key), codes))
      return true;
  }
}

static void SleepTerminal(int milliseconds) {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  long long end = now.tv_sec * 1000LL + now.tv_nsec / 1000000 + milliseconds;
  // Only the wake pipe: keys typed during the delay stay for the next read.
  for (;;) {
    if (TerminationRequested) return;
    clock_gettime(CLOCK_MONOTONIC, &now);
    long long left = end - (now.tv_sec * 1000LL + now.tv_nsec / 1000000);
    if (left <= 0) return;
    pollfd wake = {WakeReadFd(), POLLIN, 0};
    if (poll(&wake, WakeReadFd() >= 0 ? 1 : 0, static_cast<int>(left)) > 0) DrainWakePipe();
  }
}

static void OnWindowChange(int sig) {
  if (Terminal.NcursesWinch.sa_flags & SA_SIGINFO) {
    if (Terminal.NcursesWinch.sa_sigaction)
      Terminal.NcursesWinch.sa_sigaction(sig, nullptr, nullptr);
  } else if (Terminal.NcursesWinch.sa_handler != SIG_DFL &&
             Terminal.NcursesWinch.sa_handler != SIG_IGN) {
    Terminal.NcursesWinch.sa_handler(sig);
  }
  WakePresentation();
}

static bool StopTerminal() {
  if (!Terminal.Running) return false;
  Terminal.Running = false;
  attrset(A_NORMAL);
  curs_set(1);
  endwin();
  std::fflush(stdout);
  return true;
}

static void StopAtExit() {
  StopTerminal();
}

static bool StartTerminal(const char* programName) {
  if (Terminal.Running) return true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::fprintf(stderr, "%s: standard input and output must be a terminal\n", programName);
    return false;
  }
  // Only the character set: the user's numeric conventions would turn the
  // decimal point of every cost into a comma, in printing and in reading.
  std::setlocale(LC_CTYPE, "");
  // The glyphs need UTF-8 whatever the locale says.
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
  if (!Terminal.Term) {
    const char* term = std::getenv("TERM");
    Terminal.Term = newterm(nullptr, stdout, stdin);
    if (!Terminal.Term) {
      std::fprintf(stderr, "%s: cannot use the terminal (TERM=%s)\n", programName,
                   term ? term : "");
      return false;
    }
    // Without cursor addressing (TERM=dumb) the screen cannot be drawn.
    char* move = tigetstr("cup");
    if (!move || move == reinterpret_cast<char*>(-1)) {
      endwin();
      delscreen(Terminal.Term);
      Terminal.Term = nullptr;
      std::fprintf(stderr, "%s: cannot use the terminal (TERM=%s)\n", programName,
                   term ? term : "");
      return false;
    }
    static bool atExitSet = false;
    if (!atExitSet) std::atexit(StopAtExit);
    atExitSet = true;
  }
  set_term(Terminal.Term);
  raw();  // Ctrl-C, Ctrl-S and the like arrive as their codes
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  set_escdelay(EscDelayMs);
  DefineMissingKeypadKeys();
  curs_set(1);
  SetUpColours();

  struct sigaction mine;
  std::memset(&mine, 0, sizeof mine);
  mine.sa_handler = OnWindowChange;
  sigemptyset(&mine.sa_mask);
  struct sigaction current;
  sigaction(SIGWINCH, nullptr, &current);
  if (current.sa_handler != OnWindowChange) {
    Terminal.NcursesWinch = current;
    sigaction(SIGWINCH, &mine, nullptr);
  }

  Terminal.Running = true;
  Terminal.TooSmall = false;
  erase();
  ForgetShownCells();
  return true;
}

static void PresentOnFirstUse() {
  StartOnFirstUse();
  PresentTerminal();
}

static const Presentation TerminalPresentation = {StartTerminal, StopTerminal, PresentOnFirstUse,
                                                  NextTerminalKeyCodes, SleepTerminal};

static const Presentation& TerminalOperations() {
  return TerminalPresentation;
}

uint8_t ReadKey() {
  return ReadKeyThrough(TerminalPresentation);
}
bool KeyPressed() {
  return KeyPressedThrough(TerminalPresentation);
}
int PeekKey() {
  return PeekKeyThrough(TerminalPresentation);
}
void Delay(int milliseconds) {
  DelayThrough(TerminalPresentation, milliseconds);
}

int RunProgram(int argc, char** argv, int (*body)(int argc, char** argv)) {
  return RunProgramThrough(TerminalPresentation, argc, argv, body);
}

void PlatformReset() {
  PlatformResetCore();
}
