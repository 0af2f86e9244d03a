// What a focused field of the page asks of the user's input method, as GTK's input method gets it:
// an e-mail field an e-mail purpose, a password field a password one, and spell checking off
// unless the field asks for it.
#include <gtest/gtest.h>

#include "shell/input_method.h"

using namespace app_lib::shell;

TEST(InputMethod, FieldPurposesReachGtk) {
  const struct {
    WebKitInputPurpose field;
    GtkInputPurpose gtk;
  } cases[] = {
      {WEBKIT_INPUT_PURPOSE_FREE_FORM, GTK_INPUT_PURPOSE_FREE_FORM}, {WEBKIT_INPUT_PURPOSE_DIGITS, GTK_INPUT_PURPOSE_DIGITS},
      {WEBKIT_INPUT_PURPOSE_NUMBER, GTK_INPUT_PURPOSE_NUMBER},       {WEBKIT_INPUT_PURPOSE_PHONE, GTK_INPUT_PURPOSE_PHONE},
      {WEBKIT_INPUT_PURPOSE_URL, GTK_INPUT_PURPOSE_URL},             {WEBKIT_INPUT_PURPOSE_EMAIL, GTK_INPUT_PURPOSE_EMAIL},
      {WEBKIT_INPUT_PURPOSE_PASSWORD, GTK_INPUT_PURPOSE_PASSWORD},
  };
  for (const auto& c : cases) EXPECT_EQ(to_gtk_input_purpose(c.field), c.gtk) << "field purpose " << c.field;
}

TEST(InputMethod, FieldHintsReachGtk) {
  const struct {
    unsigned field;
    unsigned gtk;
  } cases[] = {
      {WEBKIT_INPUT_HINT_NONE, GTK_INPUT_HINT_NO_SPELLCHECK},
      {WEBKIT_INPUT_HINT_SPELLCHECK, GTK_INPUT_HINT_SPELLCHECK},
      {WEBKIT_INPUT_HINT_LOWERCASE, GTK_INPUT_HINT_NO_SPELLCHECK | GTK_INPUT_HINT_LOWERCASE},
      {WEBKIT_INPUT_HINT_SPELLCHECK | WEBKIT_INPUT_HINT_UPPERCASE_SENTENCES,
       GTK_INPUT_HINT_SPELLCHECK | GTK_INPUT_HINT_UPPERCASE_SENTENCES},
      {WEBKIT_INPUT_HINT_UPPERCASE_CHARS | WEBKIT_INPUT_HINT_UPPERCASE_WORDS | WEBKIT_INPUT_HINT_INHIBIT_OSK,
       GTK_INPUT_HINT_NO_SPELLCHECK | GTK_INPUT_HINT_UPPERCASE_CHARS | GTK_INPUT_HINT_UPPERCASE_WORDS |
           GTK_INPUT_HINT_INHIBIT_OSK},
  };
  for (const auto& c : cases)
    EXPECT_EQ(unsigned(to_gtk_input_hints(WebKitInputHints(c.field))), c.gtk) << "field hints " << c.field;
}
