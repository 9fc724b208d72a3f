// The desk's look-ups and operations on the open lending files. Every
// operation checks what it needs before its first write, then writes its
// one record first and the index entries after it, so that a unit cut off
// anywhere leaves the data files with the operation wholly done or not at
// all; the recovery rebuilds the indexes from them.
#include <lending/lending.h>

namespace {

std::vector<uint8_t> Image(int length) { return std::vector<uint8_t>(static_cast<size_t>(length)); }

// A record an index entry leads to, read only when it is live and still
// gives that entry: a reader may meet indexes a cut-off unit left behind.
bool ReadPatron(int16_t n, PatronRecord& patron) {
  RecordFile& f = LendingFiles.PatronFile;
  if (n < 1 || n >= f.SlotCount) return false;
  std::vector<uint8_t> image = Image(PatronRecordSize);
  RecFileRead(f, n, image.data());
  patron = DecodePatronRecord(image.data());
  return patron.Status == 0;
}

bool ReadLoan(int16_t n, LoanRecord& loan) {
  RecordFile& f = LendingFiles.LoanFile;
  if (n < 1 || n >= f.SlotCount) return false;
  std::vector<uint8_t> image = Image(LoanRecordSize);
  RecFileRead(f, n, image.data());
  loan = DecodeLoanRecord(image.data());
  return loan.Status == 0;
}

// Every loan under one key of a duplicates index, in index order.
template <typename Keep>
std::vector<FoundLoan> LoansFrom(IndexFile& ix, std::string key, Keep keep) {
  std::vector<FoundLoan> loans;
  int16_t ref = 0;
  IndexSeek(ix, ref, key);
  while (EngineOk && keep(key)) {
    FoundLoan found{ref, {}};
    if (ReadLoan(ref, found.Loan)) loans.push_back(found);
    IndexNext(ix, ref, key);
  }
  return loans;
}

void InsertKey(IndexFile& ix, int16_t ref, std::string key) { IndexInsert(ix, ref, key); }
void RemoveKey(IndexFile& ix, int16_t ref, std::string key) { IndexRemove(ix, ref, key); }

void InsertLoanKeys(const LoanRecord& loan, int16_t n) {
  InsertKey(LendingFiles.LoanRefIndex, n, loan.RefNo);
  InsertKey(LendingFiles.LoanPatronIndex, n, loan.Patron);
  InsertKey(LendingFiles.LoanDueIndex, n, DateKey(loan.Due));
}

void RemoveLoanKeys(const LoanRecord& loan, int16_t n) {
  RemoveKey(LendingFiles.LoanRefIndex, n, loan.RefNo);
  RemoveKey(LendingFiles.LoanPatronIndex, n, loan.Patron);
  RemoveKey(LendingFiles.LoanDueIndex, n, DateKey(loan.Due));
}

// Pages one insert into each of an operation's indexes can add, at most.
bool RoomForInserts(std::initializer_list<IndexFile*> indexes) {
  for (IndexFile* ix : indexes)
    if (!RoomForRecords(*ix, MaxDepth + 1)) return false;
  return true;
}

}  // namespace

FoundPatron FindPatron(const std::string& number) {
  FoundPatron found;
  if (number.empty()) return found;
  std::string key = number;
  int16_t ref = 0;
  IndexFind(LendingFiles.PatronNumberIndex, ref, key);
  if (EngineOk && ReadPatron(ref, found.Patron) && found.Patron.Number == number) found.Record = ref;
  return found;
}

std::vector<FoundPatron> FindPatronsByName(std::string_view name, size_t limit) {
  std::vector<FoundPatron> patrons;
  std::string key = MakeAuthorKey(name);
  int16_t ref = 0;
  IndexSeek(LendingFiles.PatronNameIndex, ref, key);
  while (EngineOk && patrons.size() < limit) {
    FoundPatron found{ref, {}};
    if (ReadPatron(ref, found.Patron)) patrons.push_back(found);
    IndexNext(LendingFiles.PatronNameIndex, ref, key);
  }
  return patrons;
}

FoundLoan FindLoan(const std::string& refNo) {
  FoundLoan found;
  std::string key = refNo;
  int16_t ref = 0;
  IndexFind(LendingFiles.LoanRefIndex, ref, key);
  if (EngineOk && ReadLoan(ref, found.Loan) && found.Loan.RefNo == refNo) found.Record = ref;
  return found;
}

std::vector<FoundLoan> LoansOfPatron(const std::string& number) {
  std::vector<FoundLoan> loans =
      LoansFrom(LendingFiles.LoanPatronIndex, number, [&](const std::string& key) { return key == number; });
  std::erase_if(loans, [&](const FoundLoan& l) { return l.Loan.Patron != number; });
  std::stable_sort(loans.begin(), loans.end(), [](const FoundLoan& a, const FoundLoan& b) { return a.Loan.Due < b.Loan.Due; });
  return loans;
}

std::vector<FoundLoan> LoansDueBefore(LoanDate day) {
  const std::string end = DateKey(day);
  std::vector<FoundLoan> loans = LoansFrom(LendingFiles.LoanDueIndex, std::string(),
                                           [&](const std::string& key) { return key < end; });
  std::erase_if(loans, [&](const FoundLoan& l) { return !(l.Loan.Due < day); });
  return loans;
}

std::vector<FoundLoan> LoansDueOn(LoanDate day) {
  const std::string key = DateKey(day);
  std::vector<FoundLoan> loans =
      LoansFrom(LendingFiles.LoanDueIndex, key, [&](const std::string& k) { return k == key; });
  std::erase_if(loans, [&](const FoundLoan& l) { return l.Loan.Due != day; });
  return loans;
}

bool FindItem(const std::string& refNo, BookRecord& book) {
  std::string key = refNo;
  int16_t ref = 0;
  IndexFind(CatalogFiles.BookRefIndex, ref, key);
  if (!EngineOk || ref < 1 || ref >= CatalogFiles.BookFile.SlotCount) return false;
  ReadBookRecord(CatalogFiles.BookFile, ref, book);
  return book.Status == 0 && book.RefNo == refNo;
}

PatronStanding StandingOf(const std::string& number, LoanDate today) {
  PatronStanding standing;
  for (const FoundLoan& l : LoansOfPatron(number)) {
    ++standing.Out;
    if (l.Loan.Due < today) ++standing.Overdue;
  }
  return standing;
}

bool ItemOnLoan(const std::string& refNo, LoanRecord& loan) {
  const bool wasOpen = LendingFiles.LoanFile.File.Fd >= 0;
  // Read-only: a card looked at must neither write nor leave EngineOk false
  // in a library without lending files.
  if (!wasOpen && !OpenLoansReadOnly()) return false;
  const FoundLoan found = FindLoan(refNo);
  if (!wasOpen) CloseLoansReadOnly();
  if (found.Record == 0) return false;
  loan = found.Loan;
  return true;
}

std::string OnLoanText(const LoanRecord& loan) { return "On loan, due " + DateText(loan.Due); }

CheckOutResult CheckOut(const std::string& patronNumber, const std::string& refNo, LoanDate today, bool override) {
  CheckOutResult result;
  const FoundPatron patron = FindPatron(patronNumber);
  if (patron.Record == 0) {
    result.Outcome = CheckOutOutcome::NoPatron;
    return result;
  }
  if (!FindItem(refNo, result.Book)) {
    result.Outcome = CheckOutOutcome::NotInCatalog;
    return result;
  }
  if (const FoundLoan out = FindLoan(refNo); out.Record != 0) {
    result.Outcome = CheckOutOutcome::AlreadyOut;
    result.Loan = out.Loan;
    return result;
  }
  result.Standing = StandingOf(patronNumber, today);
  // Overdue items first: the desk asks for those before it counts.
  if (!override && result.Standing.Overdue > 0) {
    result.Outcome = CheckOutOutcome::HasOverdue;
    return result;
  }
  if (!override && result.Standing.Out >= LendingConfig.LoanLimit) {
    result.Outcome = CheckOutOutcome::OverLimit;
    return result;
  }
  if (!RoomForRecords(LendingFiles.LoanFile, 1) ||
      !RoomForInserts({&LendingFiles.LoanRefIndex, &LendingFiles.LoanPatronIndex, &LendingFiles.LoanDueIndex})) {
    result.Outcome = CheckOutOutcome::FileFull;
    return result;
  }
  LoanRecord& loan = result.Loan;
  loan.RefNo = refNo;
  loan.Patron = patronNumber;
  loan.Lent = today;
  loan.Due = AddDays(today, LoanDaysFor(patron.Patron));
  BeginLendingUnit();
  int16_t n = 0;
  const std::vector<uint8_t> image = EncodeLoanRecord(loan);
  RecFileAdd(LendingFiles.LoanFile, n, image.data());
  InsertLoanKeys(loan, n);
  result.Outcome = CheckOutOutcome::Lent;
  return result;
}

CheckInResult CheckIn(const std::string& refNo, LoanDate today) {
  CheckInResult result;
  const FoundLoan found = FindLoan(refNo);
  if (found.Record == 0) return result;
  result.Outcome = CheckInOutcome::Returned;
  result.Loan = found.Loan;
  if (const FoundPatron patron = FindPatron(found.Loan.Patron); patron.Record != 0) result.Patron = patron.Patron;
  if (!FindItem(refNo, result.Book)) result.Book = BookRecord{};
  result.DaysLate = std::max(0, DaysBetween(found.Loan.Due, today));
  BeginLendingUnit();
  // The entries go before the record: until the record is deleted the loan
  // is whole on the disk, and the recovery files it again.
  RemoveLoanKeys(found.Loan, found.Record);
  // A deleted record keeps its bytes past the free-list link: the loan is
  // blanked first, so nothing on the disk ties the patron to the item. Cut
  // off in between, the blank loan has no patron and the recovery drops it.
  const std::vector<uint8_t> blank = Image(LoanRecordSize);
  RecFileWrite(LendingFiles.LoanFile, found.Record, blank.data());
  RecFileDelete(LendingFiles.LoanFile, found.Record);
  return result;
}

RenewResult Renew(const std::string& refNo, LoanDate today, bool override) {
  RenewResult result;
  const FoundLoan found = FindLoan(refNo);
  if (found.Record == 0) return result;
  result.Loan = found.Loan;
  if (!override && found.Loan.Renewals >= LendingConfig.MaxRenewals) {
    result.Outcome = RenewOutcome::TooManyRenewals;
    return result;
  }
  // The new due date is filed before nothing else can be refused: a full
  // due index would leave the loan renewed with no entry to find it by.
  if (!RoomForInserts({&LendingFiles.LoanDueIndex})) {
    result.Outcome = RenewOutcome::FileFull;
    return result;
  }
  const FoundPatron patron = FindPatron(found.Loan.Patron);
  LoanRecord renewed = found.Loan;
  renewed.Due = AddDays(today, patron.Record != 0 ? LoanDaysFor(patron.Patron) : LendingConfig.LoanDays);
  renewed.Renewals = found.Loan.Renewals + 1;
  BeginLendingUnit();
  const std::vector<uint8_t> image = EncodeLoanRecord(renewed);
  RecFileWrite(LendingFiles.LoanFile, found.Record, image.data());
  RemoveKey(LendingFiles.LoanDueIndex, found.Record, DateKey(found.Loan.Due));
  InsertKey(LendingFiles.LoanDueIndex, found.Record, DateKey(renewed.Due));
  result.Outcome = RenewOutcome::Renewed;
  result.Loan = renewed;
  return result;
}

PatronOutcome StorePatron(const PatronRecord& patron, int16_t record, LoanDate today) {
  PatronRecord stored = patron;
  stored.Status = 0;
  if (stored.Name.find_first_not_of(' ') == std::string::npos) return PatronOutcome::NoName;
  if (record == 0) {
    stored.Number = PatronNumberOf(patron.Number);
    if (stored.Number.empty()) return PatronOutcome::BadNumber;
    if (FindPatron(stored.Number).Record != 0) return PatronOutcome::Duplicate;
    if (!RoomForRecords(LendingFiles.PatronFile, 1) ||
        !RoomForInserts({&LendingFiles.PatronNumberIndex, &LendingFiles.PatronNameIndex}))
      return PatronOutcome::FileFull;
    stored.Registered = today;
    BeginLendingUnit();
    int16_t n = 0;
    const std::vector<uint8_t> image = EncodePatronRecord(stored);
    RecFileAdd(LendingFiles.PatronFile, n, image.data());
    InsertKey(LendingFiles.PatronNumberIndex, n, stored.Number);
    InsertKey(LendingFiles.PatronNameIndex, n, MakeAuthorKey(stored.Name));
    return PatronOutcome::Saved;
  }
  PatronRecord old;
  if (!ReadPatron(record, old)) return PatronOutcome::NotFound;
  stored.Number = old.Number;
  stored.Registered = old.Registered;
  if (!RoomForInserts({&LendingFiles.PatronNameIndex})) return PatronOutcome::FileFull;
  BeginLendingUnit();
  const std::vector<uint8_t> image = EncodePatronRecord(stored);
  RecFileWrite(LendingFiles.PatronFile, record, image.data());
  const std::string oldKey = MakeAuthorKey(old.Name), newKey = MakeAuthorKey(stored.Name);
  if (oldKey != newKey) {
    RemoveKey(LendingFiles.PatronNameIndex, record, oldKey);
    InsertKey(LendingFiles.PatronNameIndex, record, newKey);
  }
  return PatronOutcome::Saved;
}

PatronOutcome DeletePatron(const std::string& number) {
  const FoundPatron found = FindPatron(number);
  if (found.Record == 0) return PatronOutcome::NotFound;
  if (!LoansOfPatron(number).empty()) return PatronOutcome::HasLoans;
  BeginLendingUnit();
  RemoveKey(LendingFiles.PatronNumberIndex, found.Record, found.Patron.Number);
  RemoveKey(LendingFiles.PatronNameIndex, found.Record, MakeAuthorKey(found.Patron.Name));
  RecFileDelete(LendingFiles.PatronFile, found.Record);
  return PatronOutcome::Deleted;
}
