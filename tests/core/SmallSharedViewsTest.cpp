// The version label's text and the per-language text fields.
#include "core/views/AppVersionText.h"
#include "core/views/LocalizedTextFieldsState.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QSignalSpy>

namespace nolu {
namespace {

// A numeric build is shown as its remainder after division by 1000: 20240517 gives 517, 12007
// gives 7 and 1000 gives 0, while 999 stays as it is. Text that is no number, such as beta, passes
// through. Blanks around either part are dropped, and a blank version gives the dashes even when
// there is a build.
TEST(AppVersionTextTest, TheVersionIsFollowedByItsBuildNumber) {
  struct Case {
    const char* build;
    const char* version;
    const char* expected;
  } cases[] = {
      {"", "1.2.3", "1.2.3"},
      {" 42 ", " 1.2.3 ", "1.2.3 (42)"},
      {"999", "1.0", "1.0 (999)"},
      {"1000", "1.0", "1.0 (0)"},
      {"20240517", "1.0", "1.0 (517)"},
      {"12007", "1.0", "1.0 (7)"},
      {"beta", "1.0", "1.0 (beta)"},
      {"7", "", "--"},
      {"7", "   ", "--"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatAppVersion(QString::fromLatin1(c.build), QString::fromLatin1(c.version)),
              QString::fromLatin1(c.expected))
        << c.build << " / " << c.version;
  }
}

TEST(AppVersionTextTest, ALabelShowsDashesUntilTheTextIsReadThenEveryLabelSharesIt) {
  AppVersionText first;
  // The spy is attached before the event loop runs, so the change cannot slip past it; the wait
  // below spins that loop for at most two seconds.
  QSignalSpy changed(&first, &AppVersionText::textChanged);
  EXPECT_EQ(first.text(), QStringLiteral("--"));
  ASSERT_TRUE(changed.wait(2000));
  EXPECT_EQ(first.text(), formatAppVersion(QString(), QStringLiteral(NOLU_VERSION)));
  // Made after the text has arrived and read without a wait, so it must take the text already
  // held.
  AppVersionText second;
  EXPECT_EQ(second.text(), first.text());
}

TEST(LocalizedTextFieldsTest, EnglishComesFirstAndIsAlwaysThere) {
  LocalizedTextFieldsState empty;
  empty.setEntries({});
  EXPECT_EQ(empty.locales(), QStringList{QStringLiteral("en_US")});
  EXPECT_EQ(empty.textOf(QStringLiteral("en_US")), QString());

  LocalizedTextFieldsState state;
  state.setEntries({{QStringLiteral("zh_CN"), QStringLiteral("你好")},
                    {QStringLiteral("en_US"), QStringLiteral("Hi")},
                    {QStringLiteral("de_DE"), QStringLiteral("Hallo")}});
  // en_US moves to the front although it was given second; zh_CN still precedes de_DE, so the rest
  // is not alphabetical.
  EXPECT_EQ(state.locales(), (QStringList{QStringLiteral("en_US"), QStringLiteral("zh_CN"), QStringLiteral("de_DE")}));
  EXPECT_EQ(state.textOf(QStringLiteral("en_US")), QStringLiteral("Hi"));
}

TEST(LocalizedTextFieldsTest, OwnerValuesReloadOnlyWhenNewAndBeforeTheUserTyped) {
  LocalizedTextFieldsState state;
  state.setEntries({{QStringLiteral("en_US"), QStringLiteral("Hi")}});
  // Both spies start after the first load, so the counts below leave that load out.
  QSignalSpy reloaded(&state, &LocalizedTextFieldsState::fieldsReloaded);
  QSignalSpy edited(&state, &LocalizedTextFieldsState::edited);
  // The same value as a new map: the fields stay (and so does the cursor).
  state.setEntries({{QStringLiteral("en_US"), QStringLiteral("Hi")}});
  EXPECT_EQ(reloaded.count(), 0);
  state.setEntries({{QStringLiteral("en_US"), QStringLiteral("Hello")}});
  EXPECT_EQ(reloaded.count(), 1);
  state.editText(QStringLiteral("en_US"), QStringLiteral("Hello!"));
  // An ASSERT, because the next line reads the first recorded signal, whose argument maps each
  // locale to its text.
  ASSERT_EQ(edited.count(), 1);
  EXPECT_EQ(edited.at(0).at(0).toMap().value(QStringLiteral("en_US")).toString(), QStringLiteral("Hello!"));
  // After typing, the user's edits win over what the owner sends back.
  state.setEntries({{QStringLiteral("en_US"), QStringLiteral("Other")}});
  EXPECT_EQ(reloaded.count(), 1);
  EXPECT_EQ(state.textOf(QStringLiteral("en_US")), QStringLiteral("Hello!"));
}

}  // namespace
}  // namespace nolu
