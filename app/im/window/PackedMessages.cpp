/*
 * Turns a list of messages into one compressed byte buffer and back. Packing runs the same writing
 * code twice, first to measure and then to fill, compresses the result and puts its length in
 * front. Unpacking checks that length, decompresses, and reads the fields in exactly the order
 * they were written. The format carries no field names or version, so a change to the writer needs
 * the same change in the reader. A read that fails makes the later ones fail too, and the whole
 * buffer is then given up rather than returned in part.
 */
#include "im/window/PackedMessages.h"

#include "core/json/JsonText.h"

#include <cstring>
#include <string>

namespace nolu {
namespace {

// Fast: a chat's leave and return each run it on the UI thread.
constexpr int kCompressionLevel = 1;

// Counts the bytes first (no buffer), then writes them into a buffer of
// exactly that size: the packed window is one block, with no grown and
// dropped buffers left between the pages of the heap.
class Writer {
 public:
  explicit Writer(char* out = nullptr) : out_(out) {}
  qsizetype size() const { return at_; }

  // Without a buffer only the position advances, which is how the measuring pass gets its size.
  // Empty input skips the copy, as its pointer may be null.
  void bytes(const void* data, std::size_t n) {
    if (out_ && n) std::memcpy(out_ + at_, data, n);
    at_ += qsizetype(n);
  }
  // Copies the value's memory as it is, so width and byte order are the machine's own and the
  // reader must ask for the same type.
  template <class T>
  void value(T v) {
    bytes(&v, sizeof v);
  }
  void text(const QString& s) {
    // Length -1 marks a null string, keeping it distinct from an empty one, which is written as
    // length 0.
    if (s.isNull()) {
      value<qint32>(-1);
      return;
    }
    value<qint32>(qint32(s.size()));
    bytes(s.utf16(), std::size_t(s.size()) * sizeof(char16_t));
  }
  void text(const std::string& s) {
    value<quint32>(quint32(s.size()));
    bytes(s.data(), s.size());
  }
  void json(const Json& j) {
    // The type byte goes first, since the reader picks its branch by it. Null and discarded values
    // consist of this byte alone.
    value<quint8>(quint8(j.type()));
    switch (j.type()) {
      case Json::value_t::object:
        value<quint32>(quint32(j.size()));
        for (const auto& [key, item] : j.get_ref<const Json::object_t&>()) {
          text(key);
          json(item);
        }
        break;
      case Json::value_t::array:
        value<quint32>(quint32(j.size()));
        for (const Json& item : j) json(item);
        break;
      case Json::value_t::string:
        text(j.get_ref<const Json::string_t&>());
        break;
      case Json::value_t::boolean:
        value<quint8>(j.get<bool>() ? 1 : 0);
        break;
      case Json::value_t::number_integer:
        value<Json::number_integer_t>(j.get<Json::number_integer_t>());
        break;
      case Json::value_t::number_unsigned:
        value<Json::number_unsigned_t>(j.get<Json::number_unsigned_t>());
        break;
      case Json::value_t::number_float:
        value<Json::number_float_t>(j.get<Json::number_float_t>());
        break;
      case Json::value_t::binary: {
        const Json::binary_t& b = j.get_binary();
        value<quint32>(quint32(b.size()));
        bytes(b.data(), b.size());
        // The flag keeps a subtype of 0 apart from no subtype. The number is written in both
        // cases, so the reader always takes the same nine bytes.
        value<quint8>(b.has_subtype() ? 1 : 0);
        value<quint64>(b.has_subtype() ? quint64(b.subtype()) : 0);
        break;
      }
      case Json::value_t::null:
      case Json::value_t::discarded:
        break;
    }
  }
  void message(const MessageModel& m) {
    text(m.msg_id);
    text(m.session_id);
    text(m.sender_id);
    text(m.content);
    value<qint64>(m.sender_type);
    value<qint64>(m.msg_type);
    value<qint64>(m.created_at);
    // Three plain booleans and five "is present" bits fill all eight bits, so another flag needs a
    // wider type here and in the reader. A thinking message with a client id and a status gives 4
    // + 8 + 16 = 28.
    const quint8 flags = quint8((m.is_deleted ? 1 : 0) | (m.is_revoked ? 2 : 0) | (m.is_thinking ? 4 : 0) |
                                (m.client_msg_id ? 8 : 0) | (m.status ? 16 : 0) | (m.agent_delivery_status ? 32 : 0) |
                                (m.quoted_message_id ? 64 : 0) | (m.visible_to ? 128 : 0));
    value<quint8>(flags);
    // Only present optionals are written, in the order of their flag bits; the reader has nothing
    // but the flags to tell which texts follow.
    for (const auto* o : {&m.client_msg_id, &m.status, &m.agent_delivery_status, &m.quoted_message_id})
      if (*o) text(**o);
    if (m.visible_to) {
      value<qint32>(qint32(m.visible_to->size()));
      for (const QString& s : *m.visible_to) text(s);
    }
    json(m.extra);
  }

 private:
  char* out_;
  qsizetype at_ = 0;
};

// Walks the buffer with a cursor that never passes the end. It keeps pointers into the caller's
// bytes, which must outlive it. After a failure the reads hand back empty or zero values, so
// callers may read on and check ok() once afterwards.
class Reader {
 public:
  explicit Reader(const QByteArray& in) : at_(in.constData()), end_(in.constData() + in.size()) {}
  bool ok() const { return ok_; }
  bool atEnd() const { return at_ == end_; }

  template <class T>
  T value() {
    T v{};
    if (!take(sizeof v)) return v;
    // The cursor has already moved past the value, so the copy starts that many bytes back. The
    // other reads step back in the same way.
    std::memcpy(&v, at_ - sizeof v, sizeof v);
    return v;
  }
  // Texts equal to one of `seen` share its data (a window's messages repeat
  // a few session and sender ids).
  QString text(std::vector<QString>* seen = nullptr) {
    const auto n = value<qint32>();
    // Only -1 stands for a null string; any other negative length marks the data as bad.
    if (!ok_ || n == -1) return QString();
    if (n < 0 || !take(std::size_t(n) * sizeof(char16_t))) return fail<QString>();
    const auto* data = reinterpret_cast<const char16_t*>(at_ - std::size_t(n) * sizeof(char16_t));
    if (seen) {
      for (const QString& s : *seen)
        if (s.size() == n && std::memcmp(s.utf16(), data, std::size_t(n) * sizeof(char16_t)) == 0) return s;
    }
    QString out(reinterpret_cast<const QChar*>(data), n);
    // At most eight texts are remembered, which keeps the linear search short; later distinct ones
    // simply get their own data.
    if (seen && seen->size() < 8) seen->push_back(out);
    return out;
  }
  std::string bytes() {
    const auto n = value<quint32>();
    if (!ok_ || !take(n)) return fail<std::string>();
    return std::string(at_ - n, n);
  }
  Json json(int depth = 0) {
    const auto type = Json::value_t(value<quint8>());
    // Values are read no deeper than they were written (JSON texts are
    // refused past this depth before they are parsed).
    if (!ok_ || depth >= kMaxJsonDepth) return fail<Json>();
    switch (type) {
      case Json::value_t::object: {
        Json out = Json::object();
        const auto n = value<quint32>();
        // Each entry takes at least one byte, so a count above the bytes left can't be genuine.
        // For arrays the same test comes before the reserve, where a bad count would ask for a
        // huge allocation.
        if (n > remaining()) return fail<Json>();
        for (quint32 i = 0; i < n && ok_; ++i) {
          std::string key = bytes();
          Json item = json(depth + 1);
          out.get_ref<Json::object_t&>().emplace(std::move(key), std::move(item));
        }
        return out;
      }
      case Json::value_t::array: {
        Json out = Json::array();
        const auto n = value<quint32>();
        if (n > remaining()) return fail<Json>();
        auto& items = out.get_ref<Json::array_t&>();
        items.reserve(n);
        for (quint32 i = 0; i < n && ok_; ++i) items.push_back(json(depth + 1));
        return out;
      }
      case Json::value_t::string:
        return Json(bytes());
      case Json::value_t::boolean:
        return Json(value<quint8>() != 0);
      case Json::value_t::number_integer:
        return Json(value<Json::number_integer_t>());
      case Json::value_t::number_unsigned:
        return Json(value<Json::number_unsigned_t>());
      case Json::value_t::number_float:
        return Json(value<Json::number_float_t>());
      case Json::value_t::binary: {
        const auto n = value<quint32>();
        if (!ok_ || !take(n)) return fail<Json>();
        std::vector<std::uint8_t> b(reinterpret_cast<const std::uint8_t*>(at_ - n),
                                    reinterpret_cast<const std::uint8_t*>(at_));
        const bool hasSubtype = value<quint8>() != 0;
        const auto subtype = value<quint64>();
        return hasSubtype ? Json::binary(std::move(b), std::uint64_t(subtype)) : Json::binary(std::move(b));
      }
      case Json::value_t::null:
        return Json();
      case Json::value_t::discarded:
        return Json(Json::value_t::discarded);
    }
    // Reached when the type byte matches none of the known types.
    return fail<Json>();
  }
  // Mirrors the writer's field order. Session and sender ids are matched against separate lists
  // that last as long as the reader, so sharing spans all messages of one buffer.
  MessageModel message() {
    MessageModel m;
    m.msg_id = text();
    m.session_id = text(&sessions_);
    m.sender_id = text(&senders_);
    m.content = text();
    m.sender_type = value<qint64>();
    m.msg_type = value<qint64>();
    m.created_at = value<qint64>();
    const auto flags = value<quint8>();
    m.is_deleted = flags & 1;
    m.is_revoked = flags & 2;
    m.is_thinking = flags & 4;
    if (flags & 8) m.client_msg_id = text();
    if (flags & 16) m.status = text();
    if (flags & 32) m.agent_delivery_status = text();
    if (flags & 64) m.quoted_message_id = text();
    if (flags & 128) {
      const auto n = value<qint32>();
      // The count is signed, so it is tested for below zero before the unsigned comparison with
      // the bytes left.
      if (n < 0 || quint64(n) > remaining()) return fail<MessageModel>();
      QStringList& list = m.visible_to.emplace();
      list.reserve(n);
      for (qint32 i = 0; i < n && ok_; ++i) list.append(text());
    }
    m.extra = json();
    return m;
  }

 private:
  quint64 remaining() const { return quint64(end_ - at_); }
  bool take(std::size_t n) {
    // Failure leaves the cursor where it is and sticks: every later take is refused, even one that
    // would fit.
    if (!ok_ || n > remaining()) return (ok_ = false);
    at_ += n;
    return true;
  }
  template <class T>
  T fail() {
    ok_ = false;
    return T();
  }

  const char* at_;
  const char* end_;
  bool ok_ = true;
  std::vector<QString> sessions_, senders_;
};

}  // namespace

// Both passes must make identical calls, because the second writes without a bounds check into a
// buffer sized by the first.
QByteArray packMessages(const std::vector<MessageModel>& messages) {
  Writer sizer;
  sizer.value<quint32>(quint32(messages.size()));
  for (const MessageModel& m : messages) sizer.message(m);
  QByteArray raw(sizer.size(), Qt::Uninitialized);
  Writer writer(raw.data());
  writer.value<quint32>(quint32(messages.size()));
  for (const MessageModel& m : messages) writer.message(m);
  // Kept compressed, after the compressed length: a window's texts are
  // mostly markup, ids and JSON keys in two-byte characters.
  const QByteArray compressed = qCompress(raw, kCompressionLevel);
  const auto length = quint32(compressed.size());
  QByteArray out(qsizetype(sizeof length) + compressed.size(), Qt::Uninitialized);
  std::memcpy(out.data(), &length, sizeof length);
  std::memcpy(out.data() + sizeof length, compressed.constData(), std::size_t(compressed.size()));
  return out;
}

std::optional<std::vector<MessageModel>> unpackMessages(const QByteArray& packed) {
  quint32 length = 0;
  if (packed.size() < qsizetype(sizeof length)) return std::nullopt;
  std::memcpy(&length, packed.constData(), sizeof length);
  // A buffer cut short or extended is refused before decompression: 500 compressed bytes must come
  // in a buffer of exactly 504.
  if (quint64(length) != quint64(packed.size()) - sizeof length) return std::nullopt;
  const QByteArray raw =
      qUncompress(reinterpret_cast<const uchar*>(packed.constData()) + sizeof length, qsizetype(length));
  // Even an empty list packs to its four count bytes, so an empty result means that decompression
  // failed. An empty list itself comes back as an empty vector, not as none.
  if (raw.isEmpty()) return std::nullopt;
  Reader reader(raw);
  const auto count = reader.value<quint32>();
  // Every message takes more than one byte, so this loose limit rejects no real count and bounds
  // the reserve below.
  if (!reader.ok() || count > quint64(raw.size())) return std::nullopt;
  std::vector<MessageModel> out;
  out.reserve(count);
  for (quint32 i = 0; i < count && reader.ok(); ++i) out.push_back(reader.message());
  // Bytes left over mean that reader and writer disagree on the layout, so the messages read so
  // far are dropped as well.
  if (!reader.ok() || !reader.atEnd()) return std::nullopt;
  return out;
}

}  // namespace nolu
