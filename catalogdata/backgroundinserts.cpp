#include <catalogdata/backgroundinserts.h>

#include <catalogdata/catalogkeys.h>
#include <catalogdata/fileset.h>
#include <catalogdata/keywords.h>

#include <pthread.h>

#include <system_error>

namespace {

// Steps a batch gathers before it is handed over, and batches handed over
// but not yet made before the caller waits: enough that neither thread waits
// on the other often, few enough that the keys of a large file are never all
// held at once.
constexpr size_t StepsABatch = 2048;
constexpr size_t BatchesAhead = 8;

}  // namespace

bool BackgroundInsertsFit(const IndexFile& ix) {
  // A page not held yet would be read from the disk, through state the
  // platform shares between threads.
  return ix.File.Fd >= 0 && ix.Holding && ix.FreeHead == -1 &&
         ix.Held->Slots.size() - ix.Held->Spare.size() == static_cast<size_t>(ix.SlotCount - 1);
}

BackgroundInserts::BackgroundInserts(bool onThread)
    : OnThread(onThread && std::thread::hardware_concurrency() > 1), Filling(std::make_unique<Batch>()) {
  if (!OnThread) return;
  try {
    Thread = std::thread([this] { Work(); });
  } catch (const std::system_error&) {  // no thread to be had: all in place
    OnThread = false;
    return;
  }
  pthread_setname_np(Thread.native_handle(), "index inserts");  // as top and perf show it
}

BackgroundInserts::~BackgroundInserts() {
  if (OnThread) {
    HandOver();
    WaitIdle();
  }
  if (Thread.joinable()) {
    {
      std::lock_guard<std::mutex> hold(Lock);
      Ending = true;
    }
    Changed.notify_all();
    Thread.join();
  }
}

void BackgroundInserts::Insert(IndexFile& ix, std::string_view key, int16_t ref) {
  Add(&ix, key, ref, Kind::Plain);
}

void BackgroundInserts::InsertWithTieByte(IndexFile& ix, std::string_view key, int16_t ref) {
  Add(&ix, key, ref, Kind::TieByte);
}

void BackgroundInserts::InsertKeywordKeys(std::string_view keys, int16_t n) {
  Add(&CatalogFiles.KeywordIndex, keys, n, Kind::Keywords);
}

bool BackgroundInserts::Fits(IndexFile* ix) {
  for (const auto& [index, fits] : Decided)
    if (index == ix) return fits;
  // Its first insert: the other thread has not had it, so its handle can be read.
  Decided.emplace_back(ix, BackgroundInsertsFit(*ix));
  return Decided.back().second;
}

void BackgroundInserts::Add(IndexFile* ix, std::string_view key, int16_t ref, Kind what) {
  if (!OnThread || !Fits(ix)) {
    Batch one;
    one.Keys.assign(key);
    one.Steps.push_back({ix, 0, static_cast<uint32_t>(key.size()), ref, what});
    // The inserts still waiting are made first: nothing else then runs on
    // the other thread while this one may use the shared page buffer.
    if (OnThread) Drain();
    LeftOut += Make(one);
    return;
  }
  Batch& batch = *Filling;
  batch.Steps.push_back({ix, static_cast<uint32_t>(batch.Keys.size()), static_cast<uint32_t>(key.size()), ref, what});
  batch.Keys.append(key);
  if (batch.Steps.size() >= StepsABatch) HandOver();
}

int BackgroundInserts::Make(const Batch& batch) {
  // Kept here, not in the object: the caller reads the object's other
  // members at every insert it hands over, and a key variable written on
  // this thread beside them would have the two processors pass its cache
  // line back and forth.
  std::string keyVar;
  int leftOut = 0;
  const std::string_view keys = batch.Keys;
  for (const Step& step : batch.Steps) {
    const std::string_view key = keys.substr(step.At, step.Length);
    switch (step.What) {
      case Kind::Plain:
        keyVar.assign(key);
        IndexInsert(*step.Ix, step.Ref, keyVar);
        break;
      case Kind::TieByte:
        keyVar.assign(key);
        InsertWithTieByteInPlace(*step.Ix, keyVar, step.Ref);
        break;
      case Kind::Keywords:
        if (!InsertItemKeywordKeys(key, step.Ref)) ++leftOut;
        break;
    }
  }
  return leftOut;
}

void BackgroundInserts::HandOver() {
  if (Filling->Steps.empty()) return;
  std::unique_lock<std::mutex> hold(Lock);
  Changed.wait(hold, [this] { return Waiting.size() < BatchesAhead; });
  Waiting.push_back(std::move(Filling));
  if (Spare.empty()) {
    Filling = std::make_unique<Batch>();
  } else {
    Filling = std::move(Spare.back());
    Spare.pop_back();
  }
  hold.unlock();
  Changed.notify_all();
}

void BackgroundInserts::Work() {
  std::unique_lock<std::mutex> hold(Lock);
  for (;;) {
    Changed.wait(hold, [this] { return Ending || !Waiting.empty(); });
    if (Waiting.empty()) return;  // ending, with nothing left to make
    std::unique_ptr<Batch> batch = std::move(Waiting.front());
    Waiting.pop_front();
    const bool failed = Failure != nullptr;
    Busy = true;
    hold.unlock();
    Changed.notify_all();  // room for the caller to hand over another
    int leftOut = 0;
    if (!failed) {
      try {
        leftOut = Make(*batch);
      } catch (...) {
        hold.lock();
        Failure = std::current_exception();
        hold.unlock();
      }
    }
    batch->Keys.clear();
    batch->Steps.clear();
    hold.lock();
    LeftOut += leftOut;
    Spare.push_back(std::move(batch));
    Busy = false;
    Changed.notify_all();
  }
}

void BackgroundInserts::WaitIdle() {
  std::unique_lock<std::mutex> hold(Lock);
  Changed.wait(hold, [this] { return Waiting.empty() && !Busy; });
}

void BackgroundInserts::Drain() {
  HandOver();
  WaitIdle();
  if (Failure) std::rethrow_exception(std::exchange(Failure, nullptr));
}

int BackgroundInserts::Finish() {
  if (OnThread) Drain();
  return std::exchange(LeftOut, 0);
}
