// Index inserts made on a thread of their own, in the order they are handed
// over, while the caller goes on reading records and making keys.
//
// An index's bytes depend only on the order of the inserts made into it, so
// the files come out as they would with every insert made in place. What
// makes the other thread safe: an index that holds every page it has and has
// no free page touches nothing but its own handle and pages on an insert (no
// read, no write, no shared page buffer), and the engine's EngineOk and
// EngineIoStatus are each thread's own. So an index goes to the other thread
// only when it is such an index as its first insert is handed over
// (BackgroundInsertsFit); the caller then leaves it alone, reads included,
// until Finish. An insert there must not be
// able to end the program either: the caller hands over only inserts that
// cannot run out of page numbers (a fresh index of at most one entry per
// record, or keywords, which look for room first).
//
// Without a second processor (or a thread to be had), or for an index that
// does not fit, every insert is made in place at once. An exception on the
// other thread (memory run out) is thrown again by Finish, on the caller's.
#pragma once

#include <engine/engine.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

// True when ix can take inserts on another thread: open, every page of it
// held, no free page to hand out (as an index just created is).
bool BackgroundInsertsFit(const IndexFile& ix);

class BackgroundInserts {
 public:
  // onThread false: every insert made in place, as the caller hands it over.
  explicit BackgroundInserts(bool onThread = true);
  ~BackgroundInserts();  // waits as Finish does; throws nothing
  BackgroundInserts(const BackgroundInserts&) = delete;
  BackgroundInserts& operator=(const BackgroundInserts&) = delete;

  // As IndexInsert; a key already there is refused, silently.
  void Insert(IndexFile& ix, std::string_view key, int16_t ref);
  // As InsertWithTieByteInPlace.
  void InsertWithTieByte(IndexFile& ix, std::string_view key, int16_t ref);
  // As InsertItemKeywordKeys: keys is whole keyword keys end to end; an
  // item whose keys find no room is counted in Finish's answer.
  void InsertKeywordKeys(std::string_view keys, int16_t n);

  // Waits until every insert handed over is made. The items whose keywords
  // were left out for want of room since the last Finish.
  int Finish();

 private:
  enum class Kind : uint8_t { Plain, TieByte, Keywords };
  struct Step {
    IndexFile* Ix;
    uint32_t At;  // the key's bytes in the batch's Keys
    uint32_t Length;
    int16_t Ref;
    Kind What;
  };
  struct Batch {
    std::string Keys;
    std::vector<Step> Steps;
  };

  void Add(IndexFile* ix, std::string_view key, int16_t ref, Kind what);
  int Make(const Batch& batch);  // each step, in order; the items left out
  bool Fits(IndexFile* ix);  // decided at the index's first insert, then kept
  void HandOver();
  void WaitIdle();
  void Drain();  // every insert handed over made; a failure there thrown here
  void Work();

  bool OnThread;
  std::vector<std::pair<const IndexFile*, bool>> Decided;  // each index met, and whether it goes over
  std::unique_ptr<Batch> Filling;  // steps not yet handed over
  int LeftOut = 0;                 // items without room, counted under Lock when on the thread
  std::mutex Lock;
  std::condition_variable Changed;
  std::deque<std::unique_ptr<Batch>> Waiting;  // handed over, not yet made
  std::vector<std::unique_ptr<Batch>> Spare;   // made, for filling again
  bool Busy = false;                           // the thread is making a batch
  bool Ending = false;
  std::exception_ptr Failure;                  // thrown on the thread; no batch is made after it
  std::thread Thread;
};
