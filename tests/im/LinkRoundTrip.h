#pragma once
// Waits on the IM link's order instead of on a guessed time: one socket keeps
// the order of frames, so a frame written after others arrives after them.
#include "im/ImService.h"

#include "DevServer.h"

#include <QTest>

namespace nolu::test {

// Every frame the client wrote before this call has reached the server once
// a ping written now has. False when the link is down or the ping is lost.
inline bool clientFramesArrived(ImService& im, dev::ImSocketServer& server, int timeoutMs = 10'000) {
  const qsizetype before = server.receivedOf(QStringLiteral("ping")).size();
  const Json ping = {{"cmd", "ping"}, {"seq", im.nextRequestSeq()}, {"payload", Json::object()}};
  if (!im.sendPacket(ping)) return false;
  return QTest::qWaitFor([&] { return server.receivedOf(QStringLiteral("ping")).size() > before; }, timeoutMs);
}

// Waits until the client has read `frames` more frames than `readBefore`
// (InboundRouter::framesRead() taken before the server pushed them).
inline bool serverFramesRead(ImService& im, qint64 readBefore, qint64 frames = 1, int timeoutMs = 10'000) {
  return QTest::qWaitFor([&] { return im.router().framesRead() >= readBefore + frames; }, timeoutMs);
}

}  // namespace nolu::test
