#pragma once

#include "core/http/ApiClientDefaults.h"
#include "core/http/ApiResult.h"
#include "core/json/Json.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

namespace nolu {

// One egg of the market: a ready-made template an agent hatches from, or
// that installs as skills into an agent the user has.
struct EggItem {
  QString id;
  QString name;
  QString description;
  QString color = QStringLiteral("#D97706");
  QString emoji = QStringLiteral("🌍");
  QString vibe;
  bool canCreateAgent = false;
  QStringList existingAgentClientTypes;
  qint64 version = 0;
  qint64 installCount = 0;
};

struct EggSearchPage {
  qint64 page = 0;
  bool hasMore = false;
  std::vector<EggItem> items;
};

struct EggInstallResult {
  QString status;  // "choose_executor": pick one of the candidates
  QString sessionId;
  QString executorAgentId;
  QStringList candidates;  // agent ids
};

// A whole number from a reply: integers as they are, other numbers toward
// zero, texts parsed; anything else 0.
qint64 readEggInt(const Json& value);
EggItem eggItemOf(const Json& object);
// The page or install of a reply's data (a data that is no map reads as an
// empty one); none when a listed element is no map.
std::optional<EggSearchPage> eggSearchPageOf(const Json& data);
std::optional<EggInstallResult> eggInstallResultOf(const Json& data);

// The eggs pond market over REST (connect 10 s, receive 15 s): searches page by page and submits
// installs. Success is an HTTP 2xx reply whose object body carries `code` 0;
// a body that is no object fails with "Invalid response", any other with
// the server's `msg` or "Request failed".
class EggMarketService : public ApiServiceBase {
  Q_OBJECT
 public:
  static constexpr int kHotPageSize = 20;
  static constexpr int kSearchPageSize = 30;
  // A search page of the market may take longer than the other services' 10 s.
  static constexpr qint64 kReceiveTimeoutMs = 15'000;

  explicit EggMarketService(Clock& clock, QObject* parent = nullptr);

  // GET /eggs/search?keyword&page&page_size (a blank keyword left out).
  QCoro::Task<ApiResult<EggSearchPage>> search(QString keyword, int page, int pageSize);
  // POST /eggs/install; an empty target or executor is left out.
  QCoro::Task<ApiResult<EggInstallResult>> install(QString eggId, QString executorAgentId, QString idempotencyKey,
                                                   QString installMode, QString targetAgentId, qint64 version);

  static QString invalidResponseText() { return QStringLiteral("Invalid response"); }
  static QString requestFailedText() { return QStringLiteral("Request failed"); }
};

}  // namespace nolu
