/*
 * Checks how a document descriptor is built, either from a host's key-value map or for a remote
 * file, and how script code reads it. The map tests start from one complete map and change a
 * single key at a time. Bad values fall into two groups: some keys fall back to a default and
 * still give a descriptor, while a mistyped length or time makes fromMap return nothing. The
 * remote tests pin the form of the handle, which is derived from the source alone.
 */
#include "core/TextDocument.h"

#include "QtPrinters.h"

#include <gtest/gtest.h>
#include <QJSEngine>

using namespace nolu;

namespace {

// The valid baseline: each key has the type fromMap accepts, so a failure in a table row comes
// from the one key that row changes.
QVariantMap fullMap() {
  return {
      {"source", QStringLiteral("localFile")},
      {"handle", QStringLiteral("doc-17")},
      {"displayName", QStringLiteral("notes.md")},
      {"mimeType", QStringLiteral("text/markdown")},
      {"canWrite", true},
      {"byteLength", qlonglong(12)},
      {"modifiedAt", qlonglong(1700000000000)},
  };
}

// Returns a changed copy. An invalid QVariant, which is what {} gives in the tables, removes the
// key; a QVariant holding nullptr is valid and is stored, so a missing key and a null value can be
// tested apart.
QVariantMap with(QVariantMap map, const QString& key, const QVariant& value) {
  if (value.isValid()) {
    map.insert(key, value);
  } else {
    map.remove(key);
  }
  return map;
}

}  // namespace

TEST(TextDocumentTest, FromMapReadsEveryKeyOfTheHostsMap) {
  const auto d = TextDocumentDescriptor::fromMap(fullMap());
  ASSERT_TRUE(d);
  EXPECT_EQ(d->handle(), QStringLiteral("doc-17"));
  EXPECT_EQ(d->displayName(), QStringLiteral("notes.md"));
  EXPECT_TRUE(d->canWrite());
  EXPECT_TRUE(d->isOpenable());
  EXPECT_EQ(d->source(), TextDocumentSource::localFile);
  EXPECT_EQ(d->mimeType(), std::optional<QString>(QStringLiteral("text/markdown")));
  EXPECT_EQ(d->byteLength(), std::optional<qint64>(12));
  ASSERT_TRUE(d->modifiedAt());
  EXPECT_EQ(d->modifiedAt()->toMSecsSinceEpoch(), 1700000000000);
  // The time zone is only a matter of display: the milliseconds checked above are the same instant
  // in any zone.
  EXPECT_EQ(d->modifiedAt()->timeSpec(), Qt::LocalTime);
}

TEST(TextDocumentTest, MissingOrMistypedKeysFallBackAsTheHostContractSays) {
  struct Case {
    const char* what;
    QVariantMap map;
    QString handle;
    QString displayName;
    bool canWrite;
    TextDocumentSource source;
  };
  const auto localFile = TextDocumentSource::localFile;
  const auto imported = TextDocumentSource::importedCopy;
  const QString doc = QStringLiteral("doc-17");
  const QString notes = QStringLiteral("notes.md");
  const QString fallbackName = QStringLiteral("document.txt");
  // Types are strict here: canWrite holds only for a real boolean true, so 1 and the text "true"
  // give false, and a numeric name or handle is not turned into text. A source that is unknown,
  // mistyped or in other case becomes importedCopy. Without a handle the descriptor still exists
  // but cannot be opened.
  const Case cases[] = {
      {"empty map", {}, QString(), fallbackName, false, imported},
      {"no displayName", with(fullMap(), "displayName", {}), doc, fallbackName, true, localFile},
      {"blank displayName", with(fullMap(), "displayName", QStringLiteral("  ")), doc, fallbackName, true, localFile},
      {"numeric displayName", with(fullMap(), "displayName", 5), doc, fallbackName, true, localFile},
      {"canWrite as text", with(fullMap(), "canWrite", QStringLiteral("true")), doc, notes, false, localFile},
      {"canWrite as number", with(fullMap(), "canWrite", 1), doc, notes, false, localFile},
      {"canWrite false", with(fullMap(), "canWrite", false), doc, notes, false, localFile},
      {"no canWrite", with(fullMap(), "canWrite", {}), doc, notes, false, localFile},
      {"source in other case", with(fullMap(), "source", QStringLiteral("LocalFile")), doc, notes, true, imported},
      {"unknown source", with(fullMap(), "source", QStringLiteral("cloud")), doc, notes, true, imported},
      {"numeric source", with(fullMap(), "source", 2), doc, notes, true, imported},
      {"no source", with(fullMap(), "source", {}), doc, notes, true, imported},
      {"no handle", with(fullMap(), "handle", {}), QString(), notes, true, localFile},
      {"numeric handle", with(fullMap(), "handle", 17), QString(), notes, true, localFile},
  };
  for (const auto& c : cases) {
    const auto d = TextDocumentDescriptor::fromMap(c.map);
    // Stops at the first row without a descriptor, since the checks below dereference it.
    ASSERT_TRUE(d) << c.what;
    EXPECT_EQ(d->handle(), c.handle) << c.what;
    EXPECT_EQ(d->isOpenable(), !c.handle.isEmpty()) << c.what;
    EXPECT_EQ(d->displayName(), c.displayName) << c.what;
    EXPECT_EQ(d->canWrite(), c.canWrite) << c.what;
    EXPECT_EQ(d->source(), c.source) << c.what;
  }
}

TEST(TextDocumentTest, ByteLengthAndModifiedAtMustBeNumbersWhenPresent) {
  struct Case {
    const char* key;
    QVariant value;
    bool accepted;
  };
  // Text, null, booleans and lists are refused even where QVariant could convert them, and one bad
  // value rejects the whole map. Doubles pass, with or without a fraction, but NaN does not, nor
  // does 18446744073709551615, which is beyond the signed 64-bit maximum of 9223372036854775807.
  const Case cases[] = {
      {"byteLength", QStringLiteral("12"), false},
      {"byteLength", QVariant::fromValue(nullptr), false},
      {"byteLength", true, false},
      {"byteLength", 12.0, true},
      {"byteLength", 12.7, true},
      {"byteLength", std::nan(""), false},
      {"byteLength", qulonglong(18446744073709551615ULL), false},
      {"modifiedAt", QStringLiteral("1700000000000"), false},
      {"modifiedAt", 1.7e12, true},
      {"modifiedAt", QVariantList{}, false},
  };
  for (const auto& c : cases) {
    const auto d = TextDocumentDescriptor::fromMap(with(fullMap(), QString::fromLatin1(c.key), c.value));
    EXPECT_EQ(d.has_value(), c.accepted) << c.key << " = " << c.value.toString().toStdString();
  }
  EXPECT_EQ(TextDocumentDescriptor::fromMap(with(fullMap(), "byteLength", 12.0))->byteLength(),
            std::optional<qint64>(12));
  // Unlike displayName, a numeric mimeType is converted to text; only a missing key leaves it
  // unset.
  EXPECT_EQ(TextDocumentDescriptor::fromMap(with(fullMap(), "mimeType", 5))->mimeType(),
            std::optional<QString>(QStringLiteral("5")));
  EXPECT_EQ(TextDocumentDescriptor::fromMap(with(fullMap(), "mimeType", {}))->mimeType(), std::nullopt);
}

TEST(TextDocumentTest, RemoteFileDescriptorIsNeverWritableAndItsHandleIsANumberOfItsSource) {
  const QString url = QStringLiteral("https://cdn.example/a.txt?token=secret");
  const auto attachment = TextDocumentDescriptor::forRemoteFile(url, QStringLiteral("a.txt"));
  EXPECT_EQ(attachment.displayName(), QStringLiteral("a.txt"));
  EXPECT_FALSE(attachment.canWrite());
  EXPECT_TRUE(attachment.isOpenable());
  EXPECT_EQ(attachment.source(), TextDocumentSource::remoteFileBrowser);

  // "remote:" and a decimal number: fixed for one source (this value is
  // what every run gives), different for another, and never the address.
  const QString handle = attachment.handle();
  ASSERT_TRUE(handle.startsWith(u"remote:")) << handle.toStdString();
  bool decimal = false;
  // Skips the seven characters of the prefix. The conversion clears the flag if anything but
  // digits follows or the number needs more than 64 bits.
  handle.mid(7).toULongLong(&decimal);
  EXPECT_TRUE(decimal) << handle.toStdString();
  EXPECT_FALSE(handle.contains(u"secret"));
  // The display name takes no part in the handle, so one address under two names is still one
  // document.
  EXPECT_EQ(handle, TextDocumentDescriptor::forRemoteFile(url, QStringLiteral("b.txt")).handle());
  // Pinned as a literal, so a hash seeded anew in each process would fail here. The number is
  // above the signed 64-bit maximum and has to be printed as unsigned.
  EXPECT_EQ(TextDocumentDescriptor::remoteHandle(QStringLiteral("abc")), QStringLiteral("remote:13436514500253700074"));

  // The source need not be a URL: a host, port and path give a handle in the same way, and an
  // empty name gets the default one.
  const auto hostFile = TextDocumentDescriptor::forRemoteFile(QStringLiteral("100.64.0.5:8443:/srv/log"), QString());
  EXPECT_NE(hostFile.handle(), handle);
  EXPECT_TRUE(hostFile.handle().startsWith(u"remote:"));
  EXPECT_EQ(hostFile.displayName(), QStringLiteral("document.txt"));
}

TEST(TextDocumentTest, QmlReadsTheDescriptorsProperties) {
  QJSEngine engine;
  const auto d = TextDocumentDescriptor::fromMap(fullMap());
  ASSERT_TRUE(d);
  // Script code finds properties by their names as strings, so a renamed property would show up
  // here and not at compile time.
  const QJSValue value = engine.toScriptValue(*d);
  EXPECT_EQ(value.property("displayName").toString(), QStringLiteral("notes.md"));
  EXPECT_TRUE(value.property("canWrite").toBool());
  EXPECT_EQ(value.property("handle").toString(), QStringLiteral("doc-17"));
}
