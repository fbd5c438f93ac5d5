#pragma once

#include <QAccessibleInterface>
#include <QString>

class QObject;

namespace nolu {

// The accessible side of our Qt Quick items, in place of Qt Quick's own for
// every item that carries `Accessible` properties (all Controls, and the
// custom controls that set a role). Qt 6.4's version reports no item as
// disabled, reads a password field's clear text as its value, reports every
// label as focusable, and its press and toggle actions bypass a Control's
// click handlers. Here:
// - state: disabled follows `enabled`, focusable follows `activeFocusOnTab`
//   (or an explicit `Accessible.focusable`), checked follows `checked`,
//   a field with a hidden echo is a password field;
// - name: `Accessible.name`, else the control's visible `text` (never a
//   field's own text: that is its value);
// - a field's value and text are what it shows (bullets for a password);
// - press and toggle on a Control go through its click path (toggle, then
//   `toggled`, then `clicked`); on other items they raise the
//   `Accessible.onPressAction` / `onToggleAction` handlers;
// - controls (buttons, check boxes, links, tabs, fields, combo boxes) are
//   leaves: what they draw inside is not read out separately;
// - a list's or grid's content is read in screen order, not in the order
//   the view made its delegates;
// - a page of a stack view under the one on top (kept painted under a page
//   that lets it show through) is hidden with everything on it (a Page, whose
//   interface stays Qt's, is left out of the tree), and readers are told
//   when the top page changes.
// Installed when the library loads, after Qt Quick's factory, so it is asked
// first.
QAccessibleInterface* accessibleItemFactory(const QString& className, QObject* object);

}  // namespace nolu
