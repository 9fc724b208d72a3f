// The keyword prompt's text shown as the search reads it.
#pragma once

#include <string>
#include <string_view>

// typed (code page 437) with each letter and digit folded as the keywords
// are (é as E), every other character as typed, so
// the prompt shows the words that will be looked for.
std::string KeywordEcho(std::string_view typed);
