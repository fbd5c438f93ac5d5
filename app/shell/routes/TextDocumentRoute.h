#pragma once

#include "core/TextDocument.h"
#include "core/routes/RouteEntry.h"
#include "markdown/views/MarkdownViewServices.h"
#include "remote_files/documents/TextDocumentEditorState.h"

#include <QByteArray>
#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>

namespace nolu {

// What the document page of the root stack shows: the document's state and
// the services its markdown is drawn with. Both go after the event that
// closed the route has been handled (the state's own question may be the one
// that closes it).
class TextDocumentRouteState : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* document READ documentObject CONSTANT)
  Q_PROPERTY(QObject* markdownViews READ markdownViewsObject CONSTANT)

 public:
  TextDocumentRouteState(TextDocumentEditorState* document, MarkdownViewServices* markdownViews);
  ~TextDocumentRouteState() override;

  TextDocumentEditorState* document() const { return document_.data(); }
  QObject* documentObject() const;
  QObject* markdownViewsObject() const;

 private:
  QPointer<TextDocumentEditorState> document_;
  QPointer<MarkdownViewServices> markdownViews_;
};

// The text document page on the root navigator ("/text-document"), sliding
// in from the right over what is shown. Completes true when that page was
// closed again, false when it could not be opened. A push the shown page
// holds (its own unsaved work) is made once the user lets that work go, and
// completes true at once.
QCoro::Task<bool> openTextDocumentPage(QByteArray bytes, TextDocumentDescriptor descriptor);

// The text document on the page shown (a chat's, or the document page's),
// while one is open there.
TextDocumentEditorState* shownTextDocument();

// The root navigator's leave guard: an edited document on the page shown
// holds the way out and asks; `proceed` runs once the user let it go.
bool holdLeaveOfShownWork(std::function<void()> proceed);

// For a way out that no answer can refuse (the server ended the session):
// the question offers Save and Discard only; `proceed` runs after either.
bool holdEndedLeaveOfShownWork(std::function<void()> proceed);

std::shared_ptr<RouteBinding> makeTextDocumentRouteBinding(const QString& bindingName);

}  // namespace nolu
