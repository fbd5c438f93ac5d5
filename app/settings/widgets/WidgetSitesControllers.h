#pragma once

#include "core/Lifecycle.h"
#include "core/Liveness.h"
#include "core/wiring/Callback.h"
#include "settings/widgets/WidgetSites.h"

#include <QtQml/qqmlregistration.h>
#include <QAbstractListModel>
#include <QCoroTask>
#include <QVariant>
#include <functional>
#include <memory>

namespace nolu {

// The create/edit form of a site: its fields as typed and the rules of its
// submit (a name and at least one origin).
class WidgetSiteFormState : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Made by the widget sites page")
  Q_PROPERTY(bool editing READ editing CONSTANT)
  Q_PROPERTY(QString submitLabelKey READ submitLabelKey CONSTANT)
  Q_PROPERTY(QString nameText MEMBER nameText_ NOTIFY changed)
  Q_PROPERTY(QString originsText MEMBER originsText_ NOTIFY changed)
  Q_PROPERTY(QString titleText MEMBER titleText_ NOTIFY changed)
  Q_PROPERTY(QString buttonLabelText MEMBER buttonLabelText_ NOTIFY changed)
  Q_PROPERTY(QString themeColor READ themeColor WRITE setThemeColor NOTIFY changed)
  Q_PROPERTY(QString position READ position WRITE setPosition NOTIFY changed)
  Q_PROPERTY(bool autoExpand MEMBER autoExpand_ NOTIFY changed)
  Q_PROPERTY(QVariantMap welcome READ welcome WRITE setWelcome NOTIFY changed)
  Q_PROPERTY(QStringList colorChoices READ colorChoices NOTIFY changed)

 public:
  static const QStringList& presetColors();

  explicit WidgetSiteFormState(std::optional<WidgetSite> site, QObject* parent = nullptr);

  bool editing() const { return site_.has_value(); }
  QString submitLabelKey() const;
  QString themeColor() const { return themeColor_; }
  void setThemeColor(const QString& colour);
  QString position() const { return position_; }
  void setPosition(const QString& position);
  QVariantMap welcome() const;
  void setWelcome(const QVariantMap& welcome);
  QStringList colorChoices() const;

  // The form as it would be sent; none (with the toast's text key) when the
  // name or every origin is missing.
  struct Result {
    QString name;
    QStringList origins;
    WidgetDisplayConfig config;
  };
  std::optional<Result> result() const;
  // Validates: true closes the dialog with the form; false shows the toast.
  Q_INVOKABLE bool submit();

  std::function<void(const QString& text)> invalid;  // the validation toast

 Q_SIGNALS:
  void changed();

 private:
  std::optional<WidgetSite> site_;
  QString nameText_, originsText_, titleText_, buttonLabelText_;
  QString themeColor_, position_;
  bool autoExpand_ = false;
  QMap<QString, QString> welcome_;
};

struct WidgetSitesDeps {
  std::shared_ptr<WidgetSitesClient> client;
  // Shows the form; true when it was submitted (valid).
  Callback<QCoro::Task<bool>(WidgetSiteFormState* form)> showForm;
  Callback<QCoro::Task<bool>(QString title, QString message, QString confirm)> confirm;
  // Shows a rotated secret once, with its copy action.
  Callback<QCoro::Task<>(QString secret)> showSecret;
  Callback<void(const QString& text)> copyText;
  Callback<void(const QString& text, bool error)> toast;
};

// "/settings/widget-sites": the user's sites with their enabled switches,
// the detail sheet (embed script by language, copy, rotate the secret, edit,
// delete) and the create/edit form.
// A language of the embed script's choice: its native name, then its code in
// parentheses, in that order whatever the name's writing direction.
QString localeChoiceLabel(const QString& nativeName, const QString& code);

class WidgetSitesController : public QAbstractListModel, public Lifecycle {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("Created by the route binding")
  Q_PROPERTY(bool loading READ loading NOTIFY stateChanged)
  Q_PROPERTY(bool detailOpen READ detailOpen NOTIFY detailChanged)
  Q_PROPERTY(QString detailName READ detailName NOTIFY detailChanged)
  Q_PROPERTY(QString detailKey READ detailKey NOTIFY detailChanged)
  Q_PROPERTY(QString detailLocale READ detailLocale WRITE setDetailLocale NOTIFY detailChanged)
  Q_PROPERTY(QString currentScript READ currentScript NOTIFY detailChanged)

 public:
  enum Role {
    IdRole = Qt::UserRole + 1,  // text
    NameRole,                   // the site name
    SubtitleRole,               // origins, a line break, "key: " and the key
    EnabledRole,                // bool: status 1
  };

  explicit WidgetSitesController(WidgetSitesDeps deps, QObject* parent = nullptr);
  ~WidgetSitesController() override;

  void onInit() override { reload(); }

  bool loading() const { return loading_; }
  const std::vector<WidgetSite>& sites() const { return sites_; }
  bool detailOpen() const { return detail_.has_value(); }
  QString detailName() const { return detail_ ? detail_->siteName : QString(); }
  QString detailKey() const { return detail_ ? detail_->siteKey : QString(); }
  QString detailLocale() const { return detailLocale_; }
  void setDetailLocale(const QString& locale);
  QString currentScript() const { return widgetEmbedScript(embedCode_, detailLocale_); }
  // [{code, label}]: the browser's language first, then the 11 languages.
  Q_INVOKABLE QVariantList localeChoices() const;

  QCoro::Task<> reload();
  QCoro::Task<bool> openDetail(QString id);
  QCoro::Task<bool> createSite();
  QCoro::Task<bool> editSite(QString id);
  QCoro::Task<bool> deleteSite(QString id);
  QCoro::Task<bool> toggleSite(QString id);
  QCoro::Task<bool> rotateSecret();

  Q_INVOKABLE void refresh() { reload(); }
  Q_INVOKABLE void open(const QString& id) { openDetail(id); }
  Q_INVOKABLE void create() { createSite(); }
  Q_INVOKABLE void toggle(const QString& id) { toggleSite(id); }
  // The detail sheet's actions (edit and delete close the sheet first).
  Q_INVOKABLE void closeDetail();
  Q_INVOKABLE void copyScript();
  Q_INVOKABLE void rotate() { rotateSecret(); }
  Q_INVOKABLE void editOpened();
  Q_INVOKABLE void deleteOpened();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

 Q_SIGNALS:
  void stateChanged();
  void detailChanged();

 private:
  const WidgetSite* find(const QString& id) const;
  void toast(const QString& message, const char* fallbackKey, bool error = true);

  WidgetSitesDeps deps_;
  std::vector<WidgetSite> sites_;
  bool loading_ = false;
  std::optional<WidgetSite> detail_;
  QString embedCode_;
  QString detailLocale_;
  AliveFlag alive_;
};

}  // namespace nolu
