#pragma once

#include "auth/AsyncSerialQueue.h"
#include "auth/AuthRecords.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <vector>

namespace nolu {

class AuthStorage;

// The profile's saved-account list, kept as JSON text under
// `saved_accounts_v1`. Every change is a read-modify-write on one serial
// queue, so two changes never interleave. When the secret store is in use,
// each account's tokens live there and the file lists the account with blank
// tokens.
class SavedAccountStore {
 public:
  static constexpr const char* kStorageKey = "saved_accounts_v1";

  explicit SavedAccountStore(AuthStorage* storage);

  // Newest `last_active_at_ms` first. Not queued: it may see a queued change
  // half done.
  QCoro::Task<QList<SavedAccount>> readAll();
  // The same list, read after every change queued before it.
  QCoro::Task<QList<SavedAccount>> readAllQueued();
  // Replaces the entry of the same user or adds it; a blank user id is ignored.
  QCoro::Task<> upsert(SavedAccount account);
  // Blanks the tokens (and the expiry) of that user's entry; writes only when
  // an entry changed.
  QCoro::Task<> clearTokensOf(QString userId);
  QCoro::Task<> remove(QString userId);

  template <class T>
  QCoro::Task<T> enqueueWrite(std::function<QCoro::Task<T>()> operation) {
    return queue_.run<T>(std::move(operation));
  }

  static void sortByRecency(QList<SavedAccount>& accounts);

 private:
  struct Entry {
    SavedAccount account;
    bool tokensInFile = false;  // the file holds this entry's tokens in clear
  };
  QCoro::Task<std::vector<Entry>> readEntries();
  QCoro::Task<> writeAll(QList<SavedAccount> accounts, std::vector<Entry> before);
  static QList<SavedAccount> accountsOf(const std::vector<Entry>& entries);

  AuthStorage* storage_;
  AsyncSerialQueue queue_;
};

}  // namespace nolu
