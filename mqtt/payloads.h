#pragma once
// The command replies and discovery payloads as one line of JSON; readings, states and events have their shape
// in the schema library.

#include <QJsonObject>

#include <string>

namespace loadpanel::mqtt {

std::string Compact(const QJsonObject& object);

} // namespace loadpanel::mqtt
