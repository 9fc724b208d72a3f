/*
 * Words the one-line results of a print and a delete; a print target that is not a command becomes
 * a full path.
 */
#include <catalog/notices.h>

#include <toolkit/toolkit.h>

#include <filesystem>

std::string MenuNotice;

namespace {

constexpr size_t NoticeWidth = 69;  // columns 10-78

std::string Items(int n) { return std::to_string(n) + (n == 1 ? " item" : " items"); }

}  // namespace

std::string PrintedNotice(int items, bool stopped, const std::string& target) {
  const bool command = !target.empty() && target[0] == '|';
  std::string where = target;
  if (!command) {
    // A failure sets error instead of throwing, and the target is then shown as given.
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(target, error);
    if (!error) where = full.lexically_normal().string();
  }
  const std::string head = stopped ? "Printing stopped: " + Items(items) + " printed to "
                                   : (command ? "Sent " : "Printed ") + Items(items) + " to ";
  // After "Printed 63 items to " (20 characters) a path over 49 keeps its last 46: 69 - 20 - 3 for
  // the dots.
  if (head.size() + where.size() > NoticeWidth)
    where = "..." + where.substr(where.size() - (NoticeWidth - head.size() - 3));
  return head + where;
}

std::string DeletedNotice(const std::string& refNo) { return "Item " + TrimLeft6(TrimRight5(refNo)) + " deleted"; }
