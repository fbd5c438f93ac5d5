/*
 * Reads a shared token from its file and uses it to check who answered a challenge. A caller reads
 * the token, sends the text of newChallenge and gives the answer to proofMatches, which compares
 * it with proofFor's result. No state is kept, so the caller holds token and challenge.
 */
#include "system/connector/ConnectorIdentity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

namespace nolu::ConnectorIdentity {

std::optional<QByteArray> readToken(const QString& path, QString* why) {
  const auto refuse = [why](const char* reason) -> std::optional<QByteArray> {
    if (why) *why = QString::fromLatin1(reason);
    return std::nullopt;
  };
  const QByteArray native = path.toLocal8Bit();
  // O_NOFOLLOW makes a symbolic link fail here, and O_NONBLOCK keeps the open from waiting if the
  // path is a FIFO.
  const int fd = ::open(native.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return refuse("the token file cannot be opened");
  struct FdCloser {
    int fd;
    ~FdCloser() { ::close(fd); }
  } closer{fd};
  struct stat st {};
  // fstat asks about the open descriptor, so the checks below apply to the very file that is read,
  // even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return refuse("the token file is not a regular file");
  if (st.st_uid != ::geteuid()) return refuse("the token file belongs to another user");
  if ((st.st_mode & 077) != 0) return refuse("others may read or write the token file");
  if (st.st_size > 512) return refuse("the token file is too large");
  char buffer[513];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n < 0) return refuse("the token file cannot be read");
  const QByteArray token = QByteArray(buffer, int(n)).trimmed();
  if (token.size() < 32) return refuse("the token is too short");
  return token;
}

QString newChallenge() {
  QByteArray bytes(32, Qt::Uninitialized);
  // The generator fills whole 32-bit words, so the byte count must stay a multiple of four; 32
  // bytes are 8 words and 64 hex digits.
  QRandomGenerator::system()->generate(reinterpret_cast<quint32*>(bytes.data()),
                                       reinterpret_cast<quint32*>(bytes.data() + bytes.size()));
  return QString::fromLatin1(bytes.toHex());
}

QString proofFor(const QByteArray& token, const QString& challenge) {
  return QString::fromLatin1(QMessageAuthenticationCode::hash("nolu-connector-identity:" + challenge.toUtf8(), token,
                                                              QCryptographicHash::Sha256)
                                 .toHex());
}

bool proofMatches(const QByteArray& token, const QString& challenge, const QString& proof) {
  const QByteArray expected = proofFor(token, challenge).toLatin1();
  const QByteArray given = proof.trimmed().toLower().toLatin1();
  if (given.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (qsizetype i = 0; i < expected.size(); ++i) diff |= static_cast<unsigned char>(expected[i] ^ given[i]);
  return diff == 0;
}

}  // namespace nolu::ConnectorIdentity
