#pragma once

#include "im/records/MessageModel.h"

#include <QString>

namespace nolu {

// The kind of agent event a message tells of, as the notification
// preferences name them: an approval request ("approval_requested"), a
// question ("agent_question"), a finished reply or a status of success
// ("task_completed"), a status of error ("task_failed"); empty for a
// person's message and for what no preference covers.
QString agentNotificationEventOf(const MessageModel& message);

}  // namespace nolu
