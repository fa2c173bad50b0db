/*
 * Writes a JSON object as UTF-8 text without line breaks.
 */
#include "payloads.h"

#include <QJsonDocument>

namespace loadpanel::mqtt {

std::string Compact(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString();
}

} // namespace loadpanel::mqtt
