// Not a test: the guide's pictures of the dialogs. A capacity test, from a discharge of the simulated module's
// model at 1 A to 3.0 V: the dialog, the summary shown at the end, and the report's two pages (the PDF through
// pdftoppm); and the broker's dialog (文件 → MQTT…) for a bench publishing over TLS.
//   capacity_pictures DOCS_FOLDER
#include "broker_link.h"
#include "capacity_dialog.h"
#include "capacity_summary_dialog.h"
#include "language.h"
#include "model_discharge.h"
#include "mqtt_dialog.h"
#include "report_files.h"

#include <optional>
#include <string>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>

using namespace loadpanel;

namespace {

bool Save(QWidget& widget, const QDir& docs, const char* name) {
    // Shown first, so the wrapped labels have their heights.
    widget.show();
    QApplication::processEvents();
    widget.adjustSize();
    QApplication::processEvents();
    const QString path = docs.filePath(QString::fromLatin1(name));
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "capacity_pictures: %s not written\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::optional<i18n::Language> language =
        argc == 3 ? i18n::LanguageOfCode(QString::fromLatin1(argv[2])) : i18n::Language::Chinese;
    if ((argc != 2 && argc != 3) || !language) {
        std::fprintf(stderr, "usage: capacity_pictures DOCS_FOLDER [zh|en]\n");
        return 2;
    }
    i18n::UseLanguage(*language);
    const bool english = *language == i18n::Language::English;
    // The English pictures carry _en before their extension.
    const auto named = [english](const char* stem) { return std::string(stem) + (english ? "_en" : ""); };
    const QDir docs(QString::fromLocal8Bit(argv[1]));
    capacity::CapacitySettings settings;
    settings.label = english ? "18650 sample A" : "18650 样品 A";
    settings.ratedCapacityMah = 2600;
    settings.currentA = 1.0;
    settings.cutoffV = 3.0;
    settings.powerLimitW = 25.0;
    // 2027-01-15 09:00 UTC.
    const capacity::ModelDischarge discharge = capacity::RunModelDischarge(settings, {}, 1'799'974'800'000);
    const capacity::CapacityRun& run = *discharge.run;
    const capacity::Summary summary = capacity::Summarize(run.Settings(), run.Readings(), run.Reason());

    console::CapacityDialog dialog(settings);
    console::CapacitySummaryDialog shown(summary, QStringLiteral("18650.report.pdf"), QString());
    mqtt::StoredBroker broker;
    broker.enabled = true;
    broker.url = QStringLiteral("mqtts://broker.lab:8883");
    mqtt::ParseBrokerUrl(broker.url.toStdString(), broker.settings);
    broker.settings.bench = "bench7";
    broker.settings.username = "bench7";
    broker.settings.passwordFile = "/etc/loadpanel/mqtt.pw";
    broker.settings.caFile = "/etc/ssl/lab-ca.crt";
    broker.settings.discovery = true;
    console::MqttDialog mqttDialog(broker, console::BrokerLink::tr("已连接 ") + broker.url,
                                   [](const mqtt::StoredBroker&) { return QString(); });
    if (!Save(dialog, docs, (named("test_dialog") + ".png").c_str()) ||
        !Save(shown, docs, (named("test_summary") + ".png").c_str()) ||
        !Save(mqttDialog, docs, (named("mqtt_dialog") + ".png").c_str())) {
        return 1;
    }

    QTemporaryDir scratch;
    const QString pdf = scratch.filePath(QStringLiteral("report.pdf"));
    const QString problem = report::WritePdfReport(pdf, summary, run.Readings());
    if (!problem.isEmpty()) {
        std::fprintf(stderr, "capacity_pictures: %s\n", qPrintable(problem));
        return 1;
    }
    // Both pages at a size a guide shows: the summary and the discharge curve, then the time plots.
    for (const auto& [page, stem] : {std::pair{1, "test_report"}, std::pair{2, "test_report_p2"}}) {
        const QString number = QString::number(page);
        QProcess render;
        render.start(QStringLiteral("pdftoppm"),
                     {QStringLiteral("-png"), QStringLiteral("-r"), QStringLiteral("80"), QStringLiteral("-f"), number,
                      QStringLiteral("-l"), number, QStringLiteral("-singlefile"), pdf,
                      docs.filePath(QString::fromStdString(named(stem)))});
        if (!render.waitForFinished(60000) || render.exitCode() != 0) {
            std::fprintf(stderr, "capacity_pictures: pdftoppm failed\n");
            return 1;
        }
        std::printf("%s\n", qPrintable(docs.filePath(QString::fromStdString(named(stem) + ".png"))));
    }
    return 0;
}
