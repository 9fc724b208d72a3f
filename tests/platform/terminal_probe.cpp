// A tiny program on the terminal presentation for the terminal tests: a row
// of glyphs in yellow, a reverse bar, and the codes of every key it reads.
// Keys with a task: q ends with code 0; k leaves a message to keep and ends
// with code 4; r stops with a run-time error; x throws what nobody catches;
// m makes the engine's programmer-mistake stop (an index of key length 0);
// d waits a long delay; p polls KeyPressed until a key comes; n shows a
// number written and read back with a decimal point. The orderly
// close writes orderly-close.txt in the current directory.
#include <engine/engine.h>
#include <platform/platform.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

static void WriteMarker() {
  if (std::FILE* f = std::fopen("orderly-close.txt", "w")) {
    std::fputs("closed\n", f);
    std::fclose(f);
  }
}

static int Probe(int, char**) {
  SetOrderlyClose(WriteMarker);
  ClrScr();
  TextColor(14);
  WriteText("\xB0\xB1\xC4\xFE\x18\x19");
  GotoXY(10, 1);
  TextColor(0);
  TextBackground(3);
  WriteText(" REVERSE ");
  NormVideo();
  GotoXY(1, 3);
  WriteText("READY");
  for (int n = 1;; ++n) {
    uint8_t code = ReadKey();
    std::string text(1, '[');
    text.append(std::to_string(n)).append("] ", 2).append(std::to_string(code));
    if (code == 0) text.append(1, ' ').append(std::to_string(ReadKey()));
    GotoXY(1, 5);
    WriteText(text + std::string(20, ' '));
    if (code == 'q') EndProgram(0);
    if (code == 'k') {
      GotoXY(1, 7);
      WriteText("KEPT MESSAGE");
      KeepScreenAfterEnd();
      EndProgram(4);
    }
    if (code == 'r') RunTimeError(101, "SHLV.NXT", "disk write error");
    if (code == 'x') throw std::logic_error("nobody catches this");
    if (code == 'm') {
      IndexFile ix;
      IndexCreate(ix, "MISTAKE.IX0", 0, 0);
    }
    if (code == 'd') {
      GotoXY(1, 9);
      WriteText("DELAYING");
      Delay(10 * 60 * 1000);
    }
    if (code == 'n') {
      char number[32];
      std::snprintf(number, sizeof number, "%.2f %.2f", 1.5, std::strtod("2.25", nullptr));
      GotoXY(1, 9);
      WriteText(number);
    }
    if (code == 'p') {
      GotoXY(1, 9);
      WriteText("POLLING ");
      while (!KeyPressed()) Delay(20);
      GotoXY(1, 9);
      WriteText("PRESSED ");
    }
  }
}

int main(int argc, char** argv) {
  return RunProgram(argc, argv, Probe);
}
