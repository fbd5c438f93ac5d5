#pragma once

#include "core/json/Json.h"

#include <QVariant>

// Conversion between JSON values and QVariant, used only where values cross
// into QML or come back from it.
namespace nolu {

// null becomes a null QVariant (QML sees null), integers qlonglong (or
// qulonglong above the signed range), reals double, texts QString, lists
// QVariantList and maps QVariantMap. QVariantMap sorts its keys, so key order
// does not survive; QML never depends on it.
QVariant jsonToVariant(const Json& value);

// The way back. Values from QML are JavaScript numbers, so a finite double
// with an integral value within +-2^53 becomes an integer, as JSON.stringify
// would write it; NaN and infinities become null. QJSValue, QJsonValue and
// their containers are unwrapped; maps and lists convert element by element;
// any other type that converts to text becomes that text, else null.
Json variantToJson(const QVariant& value);

}  // namespace nolu
