#pragma once
// A stored chat for the chat benchmarks: plain messages in one session,
// alternating between the user and a peer, one second apart.
#include "chat/ChatServices.h"
#include "chat/StandaloneChatServices.h"
#include "chat/composer/ChatDraftIndex.h"
#include "core/Clock.h"
#include "core/FrameScheduler.h"
#include "core/i18n/Translations.h"
#include "im/store/LocalDb.h"
#include "shell/markdown/AppRendering.h"

#include <QCoroTask>
#include <QString>
#include <string>
#include <vector>

namespace nolu::bench {

// What an open chat of the benchmarks is given: the messaging features, the
// frames and clock of the run, the app's draft memory, translations and
// rendering, signed in as `userId`; its other neighbours are `n`'s.
inline ChatServices chatBenchServices(Messaging& messaging, FrameScheduler& frames, Clock& clock, const QString& userId,
                                      test::StandaloneChatNeighbours& n) {
  n.account.profile = ChatSelfProfile{userId, {}, {}, {}};
  return n.services(messaging, frames, clock, ChatDraftMemory::app(), ChatDraftIndex::app(), appChatRenderPrewarm(),
                    appMarkdownRendering(), Translations::app());
}

inline void fillPlainChat(LocalDb& db, const QString& session, int count) {
  std::vector<Json> rows;
  for (int i = 0; i < count; ++i) {
    rows.push_back(Json{{"msg_id", std::to_string(1000000 + i)},
                        {"session_id", session.toStdString()},
                        {"sender_id", i % 2 ? "u2" : "u1"},
                        {"sender_type", 1},
                        {"msg_type", 1},
                        {"content", "message " + std::to_string(i) + " with some ordinary chat text in it"},
                        {"created_at", 1700000000000LL + i * 1000LL}});
    if (rows.size() == 500) {
      QCoro::waitFor(db.batchInsertMessages(rows));
      rows.clear();
    }
  }
  if (!rows.empty()) QCoro::waitFor(db.batchInsertMessages(rows));
}

}  // namespace nolu::bench
