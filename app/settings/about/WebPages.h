#pragma once

#include <QString>

namespace nolu {

// The service's web pages, opened in the browser.
inline constexpr const char* kSupportPagePath = "/support";
inline constexpr const char* kTermsPagePath = "/legal/terms-of-service";
inline constexpr const char* kPrivacyPolicyPagePath = "/legal/privacy-policy";
inline constexpr const char* kAccountDeletionPagePath = "/legal/account-deletion";

// The origin of an API base URL: scheme, user info, host and (when named)
// port, without path, query or fragment; empty when the URL does not parse
// or lacks a scheme or host.
QString apiWebOrigin(const QString& apiBaseUrl);
// The origin followed by the path; empty without an origin.
QString webPageUrl(const QString& apiBaseUrl, const QString& path);

}  // namespace nolu
