// The keyword index against the data: the entries the items' words give
// under the configured KeywordSource, recomputed from the three data files,
// and those the index holds.
#include "shelvox-check.h"

#include <catalogdata/catalogdata.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

std::string Num(size_t n) { return std::to_string(n); }

// Entries recomputed and entries held, each as (key, record number).
struct Less {
  // The pair orders by key bytes first and record number second, so the same key leading to two
  // records makes two different entries.
  static std::pair<std::string_view, int16_t> Of(const KeywordEntry& e) { return {e.Key, e.Ref}; }
  static std::pair<std::string_view, int16_t> Of(const IndexEntries::value_type& e) { return {e.first, e.second}; }
  // A template because set_difference compares in both directions, with either entry type on the
  // left. If the data gives a key for record 7 and the index holds it for record 9, one entry is
  // absent and one is extra.
  template <typename A, typename B>
  bool operator()(const A& a, const B& b) const { return Of(a) < Of(b); }
};

}  // namespace

void CheckKeywordIndex(const std::function<bool(CatalogFileId)>& sound,
                       const std::function<void(const std::string&)>& missing,
                       const std::function<void(const std::string&)>& stray) {
  const KeywordSourceSet sources = ConfiguredKeywordSources();
  for (CatalogFileId id : {CatalogFileId::BookFile, CatalogFileId::KeywordIndex})
    if (!sound(id)) return;
  // The subject and note files matter only while the configured sources draw words from them: with
  // Notes off, a damaged note file does not stop the comparison.
  if ((sources.Subjects && !sound(CatalogFileId::SubjectFile)) || (sources.Notes && !sound(CatalogFileId::NoteFile)))
    return;
  const IndexEntries& held = EntriesRead(CatalogFileId::KeywordIndex);
  const std::vector<KeywordEntry> exact = KeywordEntriesOfData(RecordsRead().Data, sources);
  std::vector<KeywordEntry> absent;
  // Both in key order.
  std::vector<IndexEntries::value_type> extra;
  // Both ranges must be sorted as Less orders them. Repeats are counted: an entry held twice but
  // computed once leaves one copy in extra.
  std::set_difference(exact.begin(), exact.end(), held.begin(), held.end(), std::back_inserter(absent), Less{});
  std::set_difference(held.begin(), held.end(), exact.begin(), exact.end(), std::back_inserter(extra), Less{});
  if (!absent.empty()) {
    // A set, so an item lacking several words counts once: two absent words of one item read "2
    // keywords of 1 item".
    std::set<std::string> items;
    for (const KeywordEntry& e : absent) items.insert(KeywordRefNoOfKey(e.Key));
    missing("incomplete: " + Num(absent.size()) + " keyword" + (absent.size() == 1 ? "" : "s") + " of " +
            Num(items.size()) + " item" + (items.size() == 1 ? "" : "s") +
            " not in it (first: " + KeywordOfKey(absent.front().Key) + " of item " +
            KeywordRefNoOfKey(absent.front().Key).substr(KeywordRefNoOfKey(absent.front().Key).find_first_not_of(' ')) +
            "); \"Rebuild indexes\" fills it in");
  }
  if (!extra.empty())
    stray(Num(extra.size()) + " entr" + (extra.size() == 1 ? "y is" : "ies are") +
          " no word of its item under KEYWORD source \"" + CatalogConfig.KeywordSource +
          "\" (a changed setting or a stale index); \"Rebuild indexes\" makes it exact");
}
