/*
 * Sends keys or literal text to the pane, then asserts that the wanted text appears, printing the
 * pane otherwise.
 */
#include "tmux.h"

#include <gtest/gtest.h>

void TmuxExpect(TmuxSession& s, const std::vector<std::string>& keys, const std::string& text) {
  if (!keys.empty()) TmuxSendKeys(s, keys);
  ASSERT_TRUE(TmuxWaitForText(s, text)) << TmuxCapture(s);
}

void TmuxType(TmuxSession& s, const std::string& text, const std::string& wanted) {
  TmuxSendText(s, text);
  ASSERT_TRUE(TmuxWaitForText(s, wanted)) << TmuxCapture(s);
}
