#pragma once

#include "im/records/MessageModel.h"

#include <QByteArray>
#include <optional>
#include <vector>

namespace nolu {

// Messages held in one buffer of exactly its size, compressed, instead of
// the several blocks each message's texts and extra map take: a left chat's
// window kept this way is one small block, so closing a chat leaves no
// scattered small blocks of it behind among the freed pages of its views.
// Unpacking gives the same messages field by field, every JSON value of
// `extra` with its exact kind (an integer stays signed or unsigned, 7 stays
// apart from 7.0) and a null text apart from an empty one. The form is this
// process's own (native byte order, never stored or sent).
QByteArray packMessages(const std::vector<MessageModel>& messages);
// None when the buffer is not one `packMessages` made.
std::optional<std::vector<MessageModel>> unpackMessages(const QByteArray& packed);

}  // namespace nolu
