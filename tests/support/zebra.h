// Servers for the copy-cataloging tests, all on 127.0.0.1 and all started
// and stopped by their process ids inside the test: Debian's Zebra holding
// MARC 21 records the test writes (Z39.50 and SRU on one port), YAZ's
// yaz-ztest, and two listeners that misbehave (one never answers, one hangs up in the middle
// of a search, as a server killed then would).
#pragma once

#include <sys/types.h>

#include <string>

// A free TCP port on 127.0.0.1 (asked of the kernel, then let go).
int FreeLoopbackPort();

struct ZebraServer {
  std::string Dir;   // its configuration, register and log
  int Port = 0;
  pid_t Pid = -1;
  // The records in yaz-marcdump's line format (UTF-8), and more written in
  // MARC-8 when marc8 is not empty; indexed, then the server started and
  // waited for (up to 5 seconds). False, with the reason in Problem.
  bool Start(const std::string& dir, const std::string& records, const std::string& marc8 = "");
  void Stop();  // by its process id
  ~ZebraServer() { Stop(); }
  std::string Z3950() const { return "127.0.0.1:" + std::to_string(Port) + "/Default"; }
  std::string Sru() const { return "http://127.0.0.1:" + std::to_string(Port) + "/Default"; }
  std::string Problem;
};

// YAZ's own test server, yaz-ztest: every search finds as many records as
// its term says (invented ones), and a database other than Default is a
// diagnostic.
struct ZtestServer {
  int Port = 0;
  pid_t Pid = -1;
  bool Start(const std::string& logFile);
  void Stop();  // by its process id
  ~ZtestServer() { Stop(); }
};

// Accepts connections (the kernel's backlog does) and never answers.
struct SilentListener {
  int Fd = -1;
  int Port = 0;
  bool Start();
  ~SilentListener();
};

// A child process that accepts one connection, reads the first request and
// hangs up.
struct HangingUpServer {
  int Port = 0;
  pid_t Pid = -1;
  bool Start();
  ~HangingUpServer();
};
