#pragma once

#include "core/prefs/PreferenceAccess.h"
#include "core/theme/Theme.h"

#include <QtQml/qqmlregistration.h>
#include <QObject>

namespace nolu {

class PreferenceStore;

// The home's layout on a wide window: at least `kWideMinWidth` wide (the
// theme's `wideLayoutMinWidth`), the tabs' lists stand in a column beside
// the open chat or page, below it one page shows at a time. The column's
// width is the user's (dragged or stepped by the keyboard), kept per profile
// under "home_list_width" and fitted to each window: never narrower than
// `kMinListWidth`, always leaving the page beside it `kMinDetailWidth`.
class HomeLayout : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Held by the home's controller")
  // The width asked for, before it is fitted to a window.
  Q_PROPERTY(double listWidth READ listWidth NOTIFY listWidthChanged)
  // The home's body (the window less the rail), as the shell lays it out,
  // and the column's width in it.
  Q_PROPERTY(double bodyWidth READ bodyWidth WRITE setBodyWidth NOTIFY columnWidthChanged)
  Q_PROPERTY(double columnWidth READ columnWidth NOTIFY columnWidthChanged)

 public:
  static constexpr const char* kKey = "home_list_width";
  static constexpr double kWideMinWidth = Theme::kWideLayoutMinWidth;
  static constexpr double kDefaultListWidth = 380;
  static constexpr double kMinListWidth = 300;
  static constexpr double kMinDetailWidth = 480;
  // One arrow key's step.
  static constexpr double kStep = 24;

  explicit HomeLayout(PreferenceStore* store, QObject* parent = nullptr);

  double listWidth() const { return listWidth_; }
  double bodyWidth() const { return bodyWidth_; }
  void setBodyWidth(double width);
  double columnWidth() const { return fit(listWidth_, bodyWidth_); }

  Q_INVOKABLE static bool isWide(double windowWidth);
  // The column's width for `wanted` in a body `bodyWidth` wide.
  static double fit(double wanted, double bodyWidth);

  // A drag of the column's edge: the column follows, fitted to the body.
  Q_INVOKABLE void dragTo(double width);
  // The drag ended: the width is kept.
  Q_INVOKABLE void keep();
  // Arrow keys on the edge: `steps` steps wider (negative: narrower), kept.
  Q_INVOKABLE void step(int steps);

 Q_SIGNALS:
  void listWidthChanged();
  void columnWidthChanged();

 private:
  void set(double width);

  PreferenceAccess prefs_;
  double listWidth_ = kDefaultListWidth;
  double bodyWidth_ = 0;
};

}  // namespace nolu
