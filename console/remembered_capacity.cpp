/*
 * Carries the capacity-test settings from one run to the next as a single JSON string in the INI
 * settings file. Saving copies chosen fields into a fresh CapacitySettings and encodes that;
 * loading decodes the string again.
 */
#include "remembered_capacity.h"

#include "language.h"

#include <QSettings>

namespace loadpanel::console {

namespace {

const QString kKey = QStringLiteral("capacity_test/last");

} // namespace

capacity::CapacitySettings RememberedCapacitySettings() {
    const QSettings file(i18n::SettingsFilePath(), QSettings::IniFormat);
    const QByteArray text = file.value(kKey).toString().toUtf8();
    std::string error;
    if (text.isEmpty()) {
        return {};
    }
    // Text that does not parse ends in the same defaults as an empty value; the reader's message
    // is dropped.
    return capacity::ReadSettingsJson(text.toStdString(), error).value_or(capacity::CapacitySettings{});
}

bool RememberCapacitySettings(const capacity::CapacitySettings& settings) {
    // Only what the dialog shows: the run's own figures (start, log, open-circuit voltage) belong to that run.
    capacity::CapacitySettings kept;
    kept.label = settings.label;
    kept.ratedCapacityMah = settings.ratedCapacityMah;
    kept.currentA = settings.currentA;
    kept.cutoffV = settings.cutoffV;
    kept.powerLimitW = settings.powerLimitW;
    kept.rules = settings.rules;
    QSettings file(i18n::SettingsFilePath(), QSettings::IniFormat);
    file.setValue(kKey, QString::fromStdString(capacity::SettingsJson(kept)));
    // Writes now, so that status() below reflects the write to the file.
    file.sync();
    return file.status() == QSettings::NoError;
}

} // namespace loadpanel::console
