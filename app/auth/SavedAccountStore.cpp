/*
 * Keeps the saved accounts as one JSON array under a single key, with their tokens in the secret
 * store when that is in use and in the array otherwise. readEntries merges both places into full
 * accounts. Each change reads the entries, edits a list and gives both to writeAll, which compares
 * old and new to decide which secrets to write or delete. Such a round is handed to enqueueWrite
 * as one operation, so its read and its write belong together.
 */
#include "auth/SavedAccountStore.h"

#include "auth/AuthStorage.h"
#include "core/DiagnosticLog.h"
#include "core/json/JsonReaders.h"
#include "core/json/JsonText.h"

#include <algorithm>

namespace nolu {
namespace {

// The prefix keeps these names apart from other secrets. Changing it would leave tokens already
// stored under the old name unfound.
QString secretName(const QString& userId) { return QStringLiteral("saved_account:") + userId; }

bool hasTokens(const SavedAccount& a) { return !a.accessToken.isEmpty() || !a.refreshToken.isEmpty(); }

// The result points into the list, so it is valid only while the list is alive and unchanged; null
// when the id is missing.
const SavedAccount* findIn(const std::vector<SavedAccount>& list, const QString& userId) {
  auto it = std::find_if(list.begin(), list.end(), [&](const SavedAccount& a) { return a.userId == userId; });
  return it == list.end() ? nullptr : &*it;
}

}  // namespace

SavedAccountStore::SavedAccountStore(AuthStorage* storage) : storage_(storage) {}

void SavedAccountStore::sortByRecency(QList<SavedAccount>& accounts) {
  // The stable sort keeps stored order for equal times: 5, 9, 5 becomes 9, 5, 5 with the two fives
  // in their old order.
  std::stable_sort(accounts.begin(), accounts.end(),
                   [](const SavedAccount& a, const SavedAccount& b) { return a.lastActiveAtMs > b.lastActiveAtMs; });
}

QList<SavedAccount> SavedAccountStore::accountsOf(const std::vector<Entry>& entries) {
  QList<SavedAccount> list;
  list.reserve(qsizetype(entries.size()));
  for (const Entry& e : entries) list.append(e.account);
  return list;
}

QCoro::Task<std::vector<SavedAccountStore::Entry>> SavedAccountStore::readEntries() {
  std::vector<Entry> entries;
  const std::optional<QString> text = storage_->readString(QString::fromLatin1(kStorageKey));
  if (!text || text->trimmed().isEmpty()) co_return entries;
  // Logged without the parser's text: it would quote the stored accounts.
  const std::optional<Json> parsed = parseJson(*text, u"saved_accounts");
  if (!parsed) {
    diagnosticLog(QStringLiteral("SavedAccountStore read error: not a JSON text"));
    co_return entries;
  }
  const Json& decoded = *parsed;
  if (!decoded.is_array()) co_return entries;
  for (const Json& element : decoded) {
    // Unusable elements are skipped one by one, so the other accounts still load. The skipped ones
    // vanish from the file at the next writeAll.
    if (!element.is_object()) continue;
    std::optional<SavedAccount> account = SavedAccount::fromJson(element);
    if (!account) continue;
    // The flag is taken before secrets are merged in, so it tells where the tokens came from. One
    // token in the file is enough to set it.
    Entry entry{*account, hasTokens(*account)};
    // Tokens found in the file win; the secret store is asked only when the file has neither.
    if (!entry.tokensInFile && storage_->secretsInUse()) {
      if (const auto secret = co_await storage_->readSecret(secretName(account->userId))) {
        const Json tokens = tryParseJson(secret->toStdString()).value_or(Json());
        const Json& access = jsonField(tokens, "access_token");
        const Json& refresh = jsonField(tokens, "refresh_token");
        // Only a JSON string fills a token; anything else leaves it empty.
        if (access.is_string()) entry.account.accessToken = QString::fromStdString(access.get<std::string>());
        if (refresh.is_string()) entry.account.refreshToken = QString::fromStdString(refresh.get<std::string>());
      }
    }
    entries.push_back(std::move(entry));
  }
  co_return entries;
}

QCoro::Task<> SavedAccountStore::writeAll(QList<SavedAccount> accounts, std::vector<Entry> before) {
  std::vector<SavedAccount> previous;
  for (const Entry& e : before) {
    // An entry whose tokens sit in clear is written to the secret store anew.
    if (!e.tokensInFile) previous.push_back(e.account);
  }
  Json array = Json::array();
  for (const SavedAccount& account : accounts) {
    // The copy goes to the file and may lose its tokens, while the original keeps them.
    SavedAccount stored = account;
    if (storage_->secretsInUse()) {
      const SavedAccount* old = findIn(previous, account.userId);
      if (hasTokens(account)) {
        // Comparing with the previous tokens avoids a secret store write for each account whenever
        // just one changes. An account missing from the previous list, new or with tokens in the
        // file, is never unchanged.
        const bool unchanged =
            old && old->accessToken == account.accessToken && old->refreshToken == account.refreshToken;
        Json tokens = Json::object();
        tokens["access_token"] = account.accessToken.toStdString();
        tokens["refresh_token"] = account.refreshToken.toStdString();
        // Tokens leave the file only if the secret store already holds them or has just accepted
        // them. When the write fails they stay in the array, so they are not lost.
        if (unchanged ||
            co_await storage_->writeSecret(secretName(account.userId), QString::fromStdString(tokens.dump()))) {
          stored.accessToken.clear();
          stored.refreshToken.clear();
        }
      } else if (old && hasTokens(*old)) {
        // The account stays but its tokens were cleared, as after clearTokensOf. Without this
        // removal the next readEntries would bring them back from the secret store.
        co_await storage_->removeSecret(secretName(account.userId));
      }
    }
    array.push_back(stored.toJson());
  }
  if (storage_->secretsInUse()) {
    // Goes through all earlier entries, including those with tokens in the file, to delete the
    // secrets of accounts no longer listed.
    for (const Entry& e : before) {
      const bool kept = std::any_of(accounts.begin(), accounts.end(),
                                    [&](const SavedAccount& a) { return a.userId == e.account.userId; });
      if (!kept && hasTokens(e.account)) co_await storage_->removeSecret(secretName(e.account.userId));
    }
  }
  // Written last, so the file gives up its tokens only after the secret store has taken them.
  co_await storage_->writeString(QString::fromLatin1(kStorageKey), QString::fromStdString(array.dump()));
}

QCoro::Task<QList<SavedAccount>> SavedAccountStore::readAll() {
  QList<SavedAccount> list = accountsOf(co_await readEntries());
  sortByRecency(list);
  co_return list;
}

QCoro::Task<QList<SavedAccount>> SavedAccountStore::readAllQueued() {
  // Handed to enqueueWrite like the changes, whereas readAll reads at once.
  return enqueueWrite<QList<SavedAccount>>([this]() { return readAll(); });
}

QCoro::Task<> SavedAccountStore::upsert(SavedAccount account) {
  if (account.userId.trimmed().isEmpty()) co_return;
  // Named, not a temporary inside co_await: GCC 12 destroys a capturing
  // lambda temporary of a co_await expression twice.
  std::function<QCoro::Task<>()> operation = [this, account]() -> QCoro::Task<> {
    std::vector<Entry> before = co_await readEntries();
    QList<SavedAccount> list;
    for (const Entry& e : before) {
      // Dropping the old entry and appending the new one leaves the id in the list once: a, b, c
      // with a new b becomes a, c, b. Readers get their order from sortByRecency, not from this
      // position.
      if (e.account.userId != account.userId) list.append(e.account);
    }
    list.append(account);
    co_await writeAll(list, std::move(before));
  };
  co_await enqueueWrite<void>(std::move(operation));
}

QCoro::Task<> SavedAccountStore::clearTokensOf(QString userId) {
  const QString id = userId.trimmed();
  if (id.isEmpty()) co_return;
  std::function<QCoro::Task<>()> operation = [this, id]() -> QCoro::Task<> {
    std::vector<Entry> before = co_await readEntries();
    QList<SavedAccount> list = accountsOf(before);
    bool changed = false;
    for (SavedAccount& a : list) {
      if (a.userId != id) continue;
      a.accessToken.clear();
      a.refreshToken.clear();
      a.accessExpiresAtMs = 0;
      changed = true;
    }
    // An unknown id changes nothing, so nothing is written.
    if (changed) co_await writeAll(list, std::move(before));
  };
  co_await enqueueWrite<void>(std::move(operation));
}

QCoro::Task<> SavedAccountStore::remove(QString userId) {
  const QString id = userId.trimmed();
  if (id.isEmpty()) co_return;
  std::function<QCoro::Task<>()> operation = [this, id]() -> QCoro::Task<> {
    std::vector<Entry> before = co_await readEntries();
    QList<SavedAccount> list = accountsOf(before);
    list.removeIf([&](const SavedAccount& a) { return a.userId == id; });
    // The id is still in the earlier entries but not in the list, which is how writeAll knows to
    // delete its secret.
    co_await writeAll(list, std::move(before));
  };
  co_await enqueueWrite<void>(std::move(operation));
}

}  // namespace nolu
