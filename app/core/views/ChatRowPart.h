#pragma once

#include <QtQml/qqmlregistration.h>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QQuickItem>
#include <QString>

namespace nolu {

// A part of a list row that most rows never show (a check circle, a badge,
// a status line, a quote): nothing but this object until `when` first
// holds, then made from its file in that same call, so it is there in the
// frame that first shows it. It goes again when `when` ends, unless `keep`
// (a reused row may need it again soon). Each row pays one light object per
// part instead of a loader item with its bindings.
//
// The part is an item made into `into` (the object this is declared in,
// unless set) and stands where this is declared among that item's children,
// as a declared child would: a column places it there, the keyboard and
// screen readers meet it there. Its file declares `required property ...
// host`, set to `host` (unless set, the root object of the file that
// declares this: the row, the bubble) before its bindings run, and binds
// what it shows to it; a file without that property gets none. Each file's
// component is compiled once per engine and shared by every row.
class ChatRowPart : public QObject, public QQmlParserStatus {
  Q_OBJECT
  QML_ELEMENT
  Q_INTERFACES(QQmlParserStatus)
  Q_PROPERTY(bool when READ when WRITE setWhen NOTIFY whenChanged)
  Q_PROPERTY(bool keep READ keep WRITE setKeep NOTIFY keepChanged)
  // The part's file, relative to the file that declares this.
  Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
  Q_PROPERTY(QQuickItem* into READ into WRITE setInto NOTIFY intoChanged)
  Q_PROPERTY(QObject* host READ host WRITE setHost NOTIFY hostChanged)
  // The part while it is made, else null.
  Q_PROPERTY(QQuickItem* item READ item NOTIFY itemChanged)

 public:
  explicit ChatRowPart(QObject* parent = nullptr);
  ~ChatRowPart() override;

  bool when() const { return when_; }
  void setWhen(bool when);
  bool keep() const { return keep_; }
  void setKeep(bool keep);
  QString source() const { return source_; }
  void setSource(const QString& source);
  QQuickItem* into() const;
  void setInto(QQuickItem* into);
  QObject* host() const;
  void setHost(QObject* host);
  QQuickItem* item() const { return item_; }

  void classBegin() override {}
  void componentComplete() override;

 Q_SIGNALS:
  void whenChanged();
  void keepChanged();
  void sourceChanged();
  void intoChanged();
  void hostChanged();
  void itemChanged();

 private:
  void update();
  void make();
  void drop();
  // The item the part stands before among `into`'s children: the next item
  // declared after this, or the part of a later row part already made.
  QQuickItem* nextSibling(QQuickItem* into) const;

  bool when_ = false;
  bool keep_ = false;
  bool complete_ = false;
  bool failed_ = false;
  QString source_;
  QPointer<QQuickItem> into_;
  QPointer<QObject> host_;
  QPointer<QQuickItem> item_;
};

}  // namespace nolu
