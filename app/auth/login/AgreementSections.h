#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <vector>

namespace nolu {

// One section of an agreement: translation keys of its heading, its
// paragraphs and its bullet points, in order.
struct AgreementSection {
  QString titleKey;
  QStringList paragraphKeys;
  QStringList bulletKeys;
};

// The five sections of the app agreement and the twelve of the user
// agreement ("<prefix><name>_title", "_body_<n>", "_bullet_<n>").
const std::vector<AgreementSection>& appAgreementSections();
const std::vector<AgreementSection>& userAgreementSections();

// For the pages: [{titleKey, paragraphKeys, bulletKeys}].
QVariantList agreementSectionsForView(const std::vector<AgreementSection>& sections);

}  // namespace nolu
