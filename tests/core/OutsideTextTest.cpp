// Names from outside show as what they say: direction controls go, other
// controls become spaces, a letter keeps a few combining marks, and a name
// placed into a sentence is isolated from the words around it.
#include "core/text/OutsideText.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>

namespace nolu {
namespace {

TEST(OutsideText, ControlsGoAndMarksAreBoundedWhileRealNamesStay) {
  const QString acute(QChar(0x0301));
  const struct {
    QString in;
    QString out;
  } cases[] = {
      {QStringLiteral("Evil \u202e1gp.exe\u202c team"), QStringLiteral("Evil 1gp.exe team")},
      {QStringLiteral("\u202eeciveD nwO ruoY"), QStringLiteral("eciveD nwO ruoY")},
      {QStringLiteral("a\u2066b\u2069\u200e\u200f\u061cc"), QStringLiteral("abc")},
      {QString::fromUtf16(u"a\u0000b\u001bc\nd\u007fe\u0085f\u2028g", 13), QStringLiteral("a b c d e f g")},
      {QStringLiteral("e") + acute.repeated(10), QStringLiteral("e") + acute.repeated(kMaxCombiningMarks)},
      {QStringLiteral("Zoë Åsa"), QStringLiteral("Zoë Åsa")},
      {QStringLiteral("דנה כהן"), QStringLiteral("דנה כהן")},
      {QStringLiteral("👩‍💻 dev"), QStringLiteral("👩‍💻 dev")},  // a joiner is no control
      {QStringLiteral("हिन्दी"), QStringLiteral("हिन्दी")},                      // vowel signs are marks, a few each
  };
  for (const auto& c : cases) EXPECT_EQ(cleanOutsideText(c.in), c.out) << c.in.toStdString();

  EXPECT_EQ(isolatedName(QStringLiteral("Evil \u202e1gp")), QStringLiteral("\u2068Evil 1gp\u2069"));
  EXPECT_EQ(isolatedName(QString()), QString());
}

TEST(OutsideText, ALetterWithTensOfThousandsOfMarksIsCutQuickly) {
  const QString zalgo = QStringLiteral("Z") + QString(QChar(0x0336)).repeated(99'000) + QStringLiteral("ed");
  QElapsedTimer took;
  took.start();
  const QString clean = cleanOutsideText(zalgo);
  EXPECT_LT(took.elapsed(), 100);
  EXPECT_EQ(clean, QStringLiteral("Z") + QString(QChar(0x0336)).repeated(kMaxCombiningMarks) + QStringLiteral("ed"));

  // A message body keeps more marks per letter, and every other character.
  const QString body = QStringLiteral("a\tb\n") + zalgo;
  took.restart();
  const QString bounded = boundCombiningMarks(body, kMaxBodyCombiningMarks);
  EXPECT_LT(took.elapsed(), 100);
  EXPECT_EQ(bounded,
            QStringLiteral("a\tb\nZ") + QString(QChar(0x0336)).repeated(kMaxBodyCombiningMarks) + QStringLiteral("ed"));
  const QString plain = QStringLiteral("Zoë, \u202e, and a tab\t");
  EXPECT_EQ(boundCombiningMarks(plain, kMaxBodyCombiningMarks), plain);
}

}  // namespace
}  // namespace nolu
