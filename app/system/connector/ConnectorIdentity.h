#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace nolu {

// How the client knows that what answers on the connector's loopback port is
// the connector and not some other program that took the port: the
// connector writes a random token into a file only this user can read, and
// proves that it knows it by answering a fresh challenge with
// HMAC-SHA256(token, "nolu-connector-identity:" + challenge). The token
// itself never goes over the wire. Nothing secret (an agent's API key, a
// relay credential) is sent before a proof checked out.
namespace ConnectorIdentity {

inline constexpr const char* kTokenFileName = "auth-token";

// The token of the file: a regular file (no link), owned by this user,
// readable by nobody else, at most 512 bytes, at least 32 characters once
// trimmed. None otherwise (`why` says what was wrong).
std::optional<QByteArray> readToken(const QString& path, QString* why = nullptr);

// A fresh random challenge (hex).
QString newChallenge();

// The proof a connector that holds `token` gives for `challenge` (hex).
QString proofFor(const QByteArray& token, const QString& challenge);

// Whether `proof` answers `challenge` for `token` (compared in constant time).
bool proofMatches(const QByteArray& token, const QString& challenge, const QString& proof);

}  // namespace ConnectorIdentity

}  // namespace nolu
