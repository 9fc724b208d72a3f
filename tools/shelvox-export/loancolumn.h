// --loans: the CSV gets one more column at its end, loan_due, holding the
// due date (YYYY-MM-DD) of an item that is out at the lending desk and
// nothing for one that is not. The import does not read the column, so a
// file made with it is for reading, not for importing back.
#pragma once

#include <string>

// With the catalog files open under the reader's lock, for one export:
// wanted (--loans) opens the loan file and its reference index. False when
// they were wanted and are not there: every item then shows as not out.
// Without wanted the lines below are left as they are.
bool OpenLoanColumn(bool wanted);
void CloseLoanColumn();
// line (a CSV row ended by CR LF) with the column added before its end:
// the header's name, or the due date of the item refNo. Unchanged without
// --loans.
std::string WithLoanHeader(const std::string& line);
std::string WithLoanColumn(const std::string& line, const std::string& refNo);
