/*
 * Expands compact tables of section names and counts into the translation keys of two agreements,
 * and hands them to the pages as variant maps. No text is held here: a page looks up the keys. The
 * two lists are built on first use and then shared by reference for the rest of the run. A count
 * in a table must match the numbered texts in the translations, because nothing here checks that a
 * key exists.
 */
#include "auth/login/AgreementSections.h"

#include <QVariantMap>

namespace nolu {

namespace {
// One table row: the middle part of the keys, then how many paragraphs and bullet points are
// numbered under it.
struct Shape {
  const char* name;
  int paragraphs;
  int bullets;
};

// Numbering starts at 1 and includes the count, so {"risk", 2, 5} with the app prefix gives
// "app_agreement_section_risk_title", "_body_1" and "_body_2", and "_bullet_1" to "_bullet_5". A
// count of 0 leaves that list empty.
std::vector<AgreementSection> build(const char* prefix, std::initializer_list<Shape> shapes) {
  std::vector<AgreementSection> out;
  for (const Shape& s : shapes) {
    const QString base = QString::fromLatin1(prefix) + QString::fromLatin1(s.name);
    AgreementSection section;
    section.titleKey = base + QStringLiteral("_title");
    for (int i = 1; i <= s.paragraphs; ++i) section.paragraphKeys << base + QStringLiteral("_body_%1").arg(i);
    for (int i = 1; i <= s.bullets; ++i) section.bulletKeys << base + QStringLiteral("_bullet_%1").arg(i);
    out.push_back(std::move(section));
  }
  return out;
}
}  // namespace

const std::vector<AgreementSection>& appAgreementSections() {
  // The order of the rows is the order on the page. These five rows make 5 titles, 11 paragraphs
  // and 8 bullets.
  static const std::vector<AgreementSection> sections = build("app_agreement_section_", {
                                                                                            {"positioning", 2, 0},
                                                                                            {"risk", 2, 5},
                                                                                            {"judgement", 2, 3},
                                                                                            {"boundary", 3, 0},
                                                                                            {"update", 2, 0},
                                                                                        });
  return sections;
}

const std::vector<AgreementSection>& userAgreementSections() {
  // Both agreements have an "update" section; the prefix keeps their keys apart.
  static const std::vector<AgreementSection> sections = build("user_agreement_section_", {
                                                                                             {"scope", 2, 0},
                                                                                             {"account", 2, 3},
                                                                                             {"behavior", 1, 4},
                                                                                             {"content", 2, 4},
                                                                                             {"privacy", 2, 0},
                                                                                             {"minor", 1, 2},
                                                                                             {"service", 2, 1},
                                                                                             {"fee", 1, 2},
                                                                                             {"liability", 3, 0},
                                                                                             {"ip", 1, 2},
                                                                                             {"dispute", 2, 0},
                                                                                             {"update", 2, 0},
                                                                                         });
  return sections;
}

QVariantList agreementSectionsForView(const std::vector<AgreementSection>& sections) {
  QVariantList out;
  for (const AgreementSection& s : sections) {
    // The map keys are the names the page reads, so renaming one here means changing the page too.
    out << QVariantMap{{QStringLiteral("titleKey"), s.titleKey},
                       {QStringLiteral("paragraphKeys"), s.paragraphKeys},
                       {QStringLiteral("bulletKeys"), s.bulletKeys}};
  }
  return out;
}

}  // namespace nolu
