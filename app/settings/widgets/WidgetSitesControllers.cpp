/*
 * Drives the widget-sites page: a list model over sites_, one opened site in detail_ with its
 * embed script, and the form state used to create and edit. An action is a coroutine that asks the
 * user through deps_ where needed, calls the client, toasts the outcome and, after a successful
 * create, edit, delete or toggle, reloads the list. The controller can be destroyed during a wait,
 * so the alive guard is tested after a co_await before members are touched again. The client is
 * held in a local shared_ptr so that it lasts through the call, and site values needed later are
 * copied first.
 */
#include "settings/widgets/WidgetSitesControllers.h"

#include "core/i18n/SupportedLocale.h"
#include "core/i18n/Translations.h"
#include "settings/language/AppLanguage.h"

namespace nolu {

const QStringList& WidgetSiteFormState::presetColors() {
  // Entries are lower-case "#rrggbb", the form parseHexColor() returns, because colorChoices()
  // looks the current colour up as plain text.
  static const QStringList colours = {"#0f766e", "#2563eb", "#4f46e5", "#7c3aed",
                                      "#e11d48", "#ea580c", "#16a34a", "#475569"};
  return colours;
}

WidgetSiteFormState::WidgetSiteFormState(std::optional<WidgetSite> site, QObject* parent)
    : QObject(parent), site_(std::move(site)) {
  const WidgetDisplayConfig config = site_ ? site_->displayConfig : WidgetDisplayConfig{};
  nameText_ = site_ ? site_->siteName : QString();
  // One origin per line; result() splits the text the same way.
  originsText_ = site_ ? site_->allowedOrigins.join(u'\n') : QString();
  // A stored colour that does not parse falls back to the default, so themeColor_ starts out as
  // "#rrggbb" whatever the site held.
  themeColor_ = parseHexColor(config.themeColor).value_or(QString::fromLatin1(kDefaultWidgetThemeColor));
  titleText_ = config.title;
  buttonLabelText_ = config.buttonLabel;
  welcome_ = config.welcome;
  // The empty position is made explicit here, so saving an edited site writes "right" where the
  // key was absent before.
  position_ = config.position.isEmpty() ? QStringLiteral("right") : config.position;
  autoExpand_ = config.autoExpand;
}

QString WidgetSiteFormState::submitLabelKey() const {
  return QString::fromLatin1(editing() ? textKey("settings_widget_sites_edit")
                                       : textKey("settings_widget_sites_create"));
}

void WidgetSiteFormState::setThemeColor(const QString& colour) {
  // Only a colour that reads as one: the swatches hand in their own.
  const std::optional<QString> parsed = parseHexColor(colour);
  // An unreadable colour leaves the current one in place without a message. The comparison uses
  // the parsed form, so "#0F766E" over "#0f766e" emits nothing.
  if (!parsed || *parsed == themeColor_) return;
  themeColor_ = *parsed;
  Q_EMIT changed();
}

void WidgetSiteFormState::setPosition(const QString& position) {
  // Normalised before the comparison, so setting "" while the position is "right" is no change.
  const QString p = position.isEmpty() ? QStringLiteral("right") : position;
  if (p == position_) return;
  position_ = p;
  Q_EMIT changed();
}

QVariantMap WidgetSiteFormState::welcome() const {
  QVariantMap out;
  for (auto it = welcome_.cbegin(); it != welcome_.cend(); ++it) out.insert(it.key(), it.value());
  return out;
}

void WidgetSiteFormState::setWelcome(const QVariantMap& welcome) {
  QMap<QString, QString> next;
  // An entry with an empty text is kept, and toJson() then sends it, since that drops the welcome
  // only when the whole map is empty.
  for (auto it = welcome.cbegin(); it != welcome.cend(); ++it) next.insert(it.key(), it.value().toString());
  if (next == welcome_) return;
  welcome_ = next;
  Q_EMIT changed();
}

QStringList WidgetSiteFormState::colorChoices() const {
  QStringList out = presetColors();
  // A colour outside the presets is put first, giving nine choices in place of eight, so the
  // current colour is among those offered.
  if (!out.contains(themeColor_)) out.prepend(themeColor_);
  return out;
}

// Built afresh from the texts at each call. None is returned unless a name and at least one origin
// are left after trimming; the origins text " a \n\n b" gives "a" and "b".
std::optional<WidgetSiteFormState::Result> WidgetSiteFormState::result() const {
  Result r;
  r.name = nameText_.trimmed();
  for (const QString& line : originsText_.split(u'\n')) {
    const QString origin = line.trimmed();
    if (!origin.isEmpty()) r.origins << origin;
  }
  if (r.name.isEmpty() || r.origins.isEmpty()) return std::nullopt;
  r.config.themeColor = themeColor_;
  r.config.buttonLabel = buttonLabelText_.trimmed();
  r.config.welcome = welcome_;
  r.config.position = position_;
  r.config.autoExpand = autoExpand_;
  r.config.title = titleText_.trimmed();
  return r;
}

// Checks the form and sends nothing. createSite() and editSite() call result() again for the
// values once the form has been submitted.
bool WidgetSiteFormState::submit() {
  if (result()) return true;
  if (invalid) invalid(i18n("settings_widget_sites_validate"));
  return false;
}

WidgetSitesController::WidgetSitesController(WidgetSitesDeps deps, QObject* parent)
    : QAbstractListModel(parent), deps_(std::move(deps)) {}

WidgetSitesController::~WidgetSitesController() = default;

// The pointer goes into sites_ and is void once a reload replaces the list, so callers copy the
// site before they wait. Ids match exactly, without trimming.
const WidgetSite* WidgetSitesController::find(const QString& id) const {
  for (const WidgetSite& s : sites_)
    if (s.id == id) return &s;
  return nullptr;
}

void WidgetSitesController::toast(const QString& message, const char* fallbackKey, bool error) {
  // The server's message wins and the fallback key fills in for an empty one. With no message and
  // a null key nothing is shown.
  const QString text = message.isEmpty() && fallbackKey ? i18n(fallbackKey) : message;
  if (!text.isEmpty()) deps_.toast(text, error);
}

// U+2068 opens the isolate and U+2069 must close it before the bracket, or the code would be laid
// out as part of the name. For "English" and "en" the visible text is "English (en)".
QString localeChoiceLabel(const QString& nativeName, const QString& code) {
  // The name is set apart (first strong isolate): a right-to-left name
  // (العربية) otherwise turned the line, and its code came first, "(ar)".
  // A left-to-right mark keeps the line itself left to right.
  return QStringLiteral("\u200E\u2068") + nativeName + QStringLiteral("\u2069 (") + code + u')';
}

QVariantList WidgetSitesController::localeChoices() const {
  // The first choice has an empty code, which widgetEmbedScript() takes as a script without a
  // data-locale attribute.
  QVariantList out{QVariantMap{{QStringLiteral("code"), QString()},
                               {QStringLiteral("label"), i18n("settings_widget_sites_locale_follow_browser")}}};
  for (const SupportedLocale& l : supportedLocales()) {
    const QString code = localeToStoredCode(LocaleCode::of(l));
    out << QVariantMap{{QStringLiteral("code"), code},
                       {QStringLiteral("label"), localeChoiceLabel(l.nativeLabel, code)}};
  }
  return out;
}

void WidgetSitesController::setDetailLocale(const QString& locale) {
  if (locale == detailLocale_) return;
  detailLocale_ = locale;
  Q_EMIT detailChanged();
}

QCoro::Task<> WidgetSitesController::reload() {
  auto alive = alive_.guard();
  loading_ = true;
  Q_EMIT stateChanged();
  std::shared_ptr<WidgetSitesClient> client = deps_.client;
  const WidgetSiteList list = co_await client->listWidgetSites();
  // Nothing after this line may run on a destroyed controller, as it all works on members.
  if (!alive) co_return;
  // The same sites in the same order change in place, so a focused row or
  // switch keeps the keys; anything else is a new list.
  const auto sameIds = [&] {
    if (list.sites.size() != sites_.size()) return false;
    for (std::size_t i = 0; i < sites_.size(); ++i)
      if (list.sites[i].id != sites_[i].id) return false;
    return true;
  };
  // The empty test keeps the last row below from becoming -1: with no rows, index(0) and index(-1)
  // would be invalid bounds for dataChanged.
  if (!sites_.empty() && sameIds()) {
    sites_ = list.sites;
    Q_EMIT dataChanged(index(0), index(rowCount() - 1));
  } else {
    // The rows have to be swapped between the begin and end calls, so that views drop their old
    // indexes before the count changes.
    beginResetModel();
    sites_ = list.sites;
    endResetModel();
  }
  loading_ = false;
  Q_EMIT stateChanged();
  if (!list.result.ok()) toast(list.result.message, nullptr);
}

QCoro::Task<bool> WidgetSitesController::openDetail(QString id) {
  auto alive = alive_.guard();
  std::shared_ptr<WidgetSitesClient> client = deps_.client;
  const WidgetSiteDetail detail = co_await client->getWidgetSite(id);
  if (!alive) co_return false;
  // A successful reply without a site is treated as a failure too. Its message is empty, so the
  // fallback text is shown. The detail opened before, if there is one, stays as it was.
  if (!detail.result.ok() || !detail.site) {
    toast(detail.result.message, "settings_widget_sites_detail_failed");
    co_return false;
  }
  detail_ = detail.site;
  embedCode_ = detail.embedCode;
  detailLocale_.clear();  // not remembered between openings
  Q_EMIT detailChanged();
  co_return true;
}

void WidgetSitesController::closeDetail() {
  // Closing twice emits no second detailChanged.
  if (!detail_) return;
  detail_.reset();
  embedCode_.clear();
  Q_EMIT detailChanged();
}

void WidgetSitesController::copyScript() {
  if (!detail_) return;
  deps_.copyText(currentScript());
  toast(i18n("settings_widget_sites_copied"), nullptr, false);
}

QCoro::Task<bool> WidgetSitesController::rotateSecret() {
  if (!detail_) co_return false;
  auto alive = alive_.guard();
  // Copied because the detail may be closed or replaced while the question is open; the secret is
  // rotated for the site that was asked about.
  const QString id = detail_->id;
  // A new secret stops the old one working on the site: ask first.
  {
    const QString title = i18n("settings_widget_sites_rotate_title");
    const QString message = i18n("settings_widget_sites_rotate_message");
    const QString confirm = i18n("settings_widget_sites_rotate_secret");
    const bool yes = co_await deps_.confirm(title, message, confirm);
    if (!alive || !yes) co_return false;
  }
  std::shared_ptr<WidgetSitesClient> client = deps_.client;
  const WidgetSecret secret = co_await client->rotateWidgetSecret(id);
  if (!alive) co_return false;
  // A success without a secret has nothing to show and is reported as a failure, with the fallback
  // text when the message is empty.
  if (!secret.result.ok() || secret.siteSecret.isEmpty()) {
    toast(secret.result.message, "settings_widget_sites_rotate_failed");
    co_return false;
  }
  // Shown once, with a copy action; kept nowhere.
  co_await deps_.showSecret(secret.siteSecret);
  co_return true;
}

QCoro::Task<bool> WidgetSitesController::createSite() {
  auto alive = alive_.guard();
  auto form = std::make_unique<WidgetSiteFormState>(std::nullopt);
  form->invalid = [this](const QString& text) { toast(text, nullptr); };
  // The dialog gets a raw pointer while the unique_ptr in this coroutine keeps ownership. The form
  // therefore lives until the coroutine ends, and its values can be read after the dialog has
  // finished.
  WidgetSiteFormState* raw = form.get();
  const bool submitted = co_await deps_.showForm(raw);
  if (!alive || !submitted) co_return false;
  const std::optional<WidgetSiteFormState::Result> values = form->result();
  // The values are checked again here and do not rely on submit() having been called.
  if (!values) co_return false;
  std::shared_ptr<WidgetSitesClient> client = deps_.client;
  const WidgetSiteCreated created = co_await client->createWidgetSite(values->name, values->origins, values->config);
  if (!alive) co_return false;
  if (!created.result.ok() || !created.site) {
    toast(created.result.message, "settings_widget_sites_create_failed");
    co_return false;
  }
  toast(i18n("settings_widget_sites_create_success"), nullptr, false);
  co_await reload();
  // Still true: the site exists on the server even though the page has gone.
  if (!alive) co_return true;
  // The embed script of the new site at once.
  const QString newId = created.site->id;
  // The outcome is not passed on. A detail that fails to load gives its own toast, and the
  // creation still counts as done.
  co_await openDetail(newId);
  co_return true;
}

QCoro::Task<bool> WidgetSitesController::editSite(QString id) {
  auto alive = alive_.guard();
  const WidgetSite* found = find(id);
  // The list row comes first and the opened detail second. Both are copied, so a reload while the
  // form is open cannot change the site being edited.
  std::optional<WidgetSite> site = found ? std::optional<WidgetSite>(*found) : detail_;
  // The detail may belong to another site, so its id has to match the one asked for.
  if (!site || site->id != id) co_return false;
  auto form = std::make_unique<WidgetSiteFormState>(site);
  form->invalid = [this](const QString& text) { toast(text, nullptr); };
  WidgetSiteFormState* raw = form.get();
  const bool submitted = co_await deps_.showForm(raw);
  if (!alive || !submitted) co_return false;
  const std::optional<WidgetSiteFormState::Result> values = form->result();
  if (!values) co_return false;
  std::shared_ptr<WidgetSitesClient> client = deps_.client;
  // Editing never changes the status.
  const WidgetResult r =
      co_await client->updateWidgetSite(site->id, values->name, values->origins, values->config, site->status);
  if (!alive) co_return false;
  if (!r.ok()) {
    toast(r.message, "settings_widget_sites_update_failed");
    co_return false;
  }
  toast(i18n("settings_widget_sites_update_success"), nullptr, false);
  co_await reload();
  co_return true;
}

QCoro::Task<bool> WidgetSitesController::deleteSite(QString id) {
  auto alive = alive_.guard();
  {
    const QString title = i18n("settings_widget_sites_delete_title");
    const QString message = i18n("settings_widget_sites_delete_message");
    const QString confirm = i18n("settings_widget_sites_delete");
    const bool yes = co_await deps_.confirm(title, message, confirm);
    if (!alive || !yes) co_return false;
  }
  std::shared_ptr<WidgetSitesClient> client = deps_.client;
  // The id is not looked up in the list first. A blank one comes back from the client as a failed
  // result without a request.
  const WidgetResult r = co_await client->deleteWidgetSite(id);
  if (!alive) co_return false;
  if (!r.ok()) {
    toast(r.message, "settings_widget_sites_delete_failed");
    co_return false;
  }
  toast(i18n("settings_widget_sites_deleted"), nullptr, false);
  co_await reload();
  co_return true;
}

QCoro::Task<bool> WidgetSitesController::toggleSite(QString id) {
  auto alive = alive_.guard();
  const WidgetSite* found = find(id);
  if (!found) co_return false;
  // A full copy, since the update sends every field and the messages below still need the old
  // status after the wait.
  const WidgetSite site = *found;
  // Status 1 becomes 2, and any other value, 2 or 0 alike, becomes 1.
  const qint64 next = site.status == 1 ? 2 : 1;
  std::shared_ptr<WidgetSitesClient> client = deps_.client;
  const WidgetResult r =
      co_await client->updateWidgetSite(site.id, site.siteName, site.allowedOrigins, site.displayConfig, next);
  if (!alive) co_return false;
  if (!r.ok()) {
    toast(r.message, "settings_widget_sites_update_failed");
    // The switch shows the stored state again.
    Q_EMIT dataChanged(index(0), index(std::max(0, rowCount() - 1)), {EnabledRole});
    co_return false;
  }
  // site.status is the value from before the change, so a 1 here means that the site has just been
  // disabled.
  toast(i18n(site.status == 1 ? "settings_widget_sites_disabled" : "settings_widget_sites_enabled"), nullptr, false);
  co_await reload();
  co_return true;
}

void WidgetSitesController::editOpened() {
  if (!detail_) return;
  // Taken before closeDetail(), which resets detail_. The edit then runs on its own: a QCoro task
  // starts at once and carries on when the returned task is dropped.
  const QString id = detail_->id;
  closeDetail();
  editSite(id);
}

void WidgetSitesController::deleteOpened() {
  if (!detail_) return;
  const QString id = detail_->id;
  // The detail closes before the question is asked, so declining the deletion leaves it closed.
  closeDetail();
  deleteSite(id);
}

int WidgetSitesController::rowCount(const QModelIndex& parent) const {
  // A flat list: a valid parent is a row, and rows have no children.
  return parent.isValid() ? 0 : int(sites_.size());
}

QVariant WidgetSitesController::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() < 0 || index.row() >= int(sites_.size())) return {};
  const WidgetSite& s = sites_[std::size_t(index.row())];
  switch (role) {
    case IdRole:
      return s.id;
    case NameRole:
      return s.siteName;
    case SubtitleRole:
      // Two lines of text: origins "a" and "b" with key "k" give "a, b" above "key: k".
      return s.allowedOrigins.join(QStringLiteral(", ")) + QStringLiteral("\nkey: ") + s.siteKey;
    case EnabledRole:
      // Any status other than 1 shows as off, which matches toggleSite() turning such a site on.
      return s.status == 1;
    default:
      return {};
  }
}

QHash<int, QByteArray> WidgetSitesController::roleNames() const {
  return {{IdRole, "siteId"}, {NameRole, "name"}, {SubtitleRole, "subtitle"}, {EnabledRole, "siteEnabled"}};
}

}  // namespace nolu
