/*
 * Splices one more field into finished CSV lines. Two flags set on opening steer it: one whether
 * lines change at all, the other whether loans are looked up.
 */
#include "loancolumn.h"

#include <lending/lending.h>

#include <cstdio>

namespace {

bool LoansWanted = false;  // this export's --loans
bool LoansOpen = false;

std::string BeforeLineEnd(const std::string& line, const std::string& column) {
  // The last two characters are taken as CR LF unchecked: "a,b\r\n" is cut at 3.
  const size_t end = line.size() >= 2 ? line.size() - 2 : line.size();
  return line.substr(0, end) + "," + column + line.substr(end);
}

}  // namespace

bool OpenLoanColumn(bool wanted) {
  LoansWanted = wanted;
  if (!wanted) return true;
  // The export only reads: the loan file and its index on read-only handles.
  LoansOpen = OpenLoansReadOnly();
  return LoansOpen;
}

void CloseLoanColumn() {
  if (!LoansOpen) return;
  CloseLoansReadOnly();
  LoansOpen = false;
}

std::string WithLoanHeader(const std::string& line) {
  return LoansWanted ? BeforeLineEnd(line, "loan_due") : line;
}

std::string WithLoanColumn(const std::string& line, const std::string& refNo) {
  if (!LoansWanted) return line;
  LoanRecord loan;
  // An empty field still adds its comma, so the row keeps as many fields as the header.
  if (!LoansOpen || !ItemOnLoan(refNo, loan)) return BeforeLineEnd(line, "");
  char due[16];
  // The remainders bound the text to 13 characters even with minus signs, so it fits due.
  std::snprintf(due, sizeof due, "%04d-%02d-%02d", loan.Due.Year % 10000, loan.Due.Month % 100, loan.Due.Day % 100);
  return BeforeLineEnd(line, due);
}
