/*
 * Puts the name of each catalog file through PathHint and gathers the answers that are not empty.
 */
#include <catalogdata/folders.h>

#include <algorithm>

std::vector<std::string> UnreachableCatalogFolders(const CatalogSettings& settings) {
  std::vector<std::string> hints;
  for (const CatalogFileEntry& entry : CatalogFileTable) {
    std::string hint = PathHint(CatalogFileName(entry.Id, settings));
    // Files in one folder can give the same hint; searching the list, not sorting it, keeps table
    // order.
    if (!hint.empty() && std::find(hints.begin(), hints.end(), hint) == hints.end()) hints.push_back(std::move(hint));
  }
  return hints;
}
