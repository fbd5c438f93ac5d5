#pragma once

#include <QCoroTask>
#include <QString>

namespace nolu {

class LocalDb;
class SessionList;

// The local half of a mute the server accepted: the stored row (a
// placeholder row when the session is not stored yet) and the listed entry.
QCoro::Task<> saveSessionMuted(LocalDb& db, QString sessionId, bool muted, qint64 nowMs);
QCoro::Task<> applySessionMuted(LocalDb& db, SessionList* list, QString sessionId, bool muted, qint64 nowMs);

}  // namespace nolu
