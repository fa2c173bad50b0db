// The program's road to the chart: the plugin is found in the build tree and makes a working window.
#include "chart_loader.h"

#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

using namespace loadpanel;

// Uses the window only through QWidget and calls by name, so nothing here needs the type of the
// chart window.
class TestChartPlugin : public QObject {
    Q_OBJECT

private slots:
    void thePluginMakesAChartWindowOfTheStore() {
        QString error;
        chart::ChartFactory* factory = chart::LoadChartFactory(error);
        QVERIFY2(factory != nullptr, qPrintable(error));
        // A second call must return the same factory and not a new one.
        QCOMPARE(chart::LoadChartFactory(error), factory); // loaded once

        protocol::MeasurementStore store;
        for (int i = 0; i < 50; ++i) {
            protocol::Measurement m;
            m.acceptedMs = 1'767'604'023'000 + i * 500;
            m.voltage10mV = 1200;
            store.Append(m);
        }
        QStringList messages;
        // The store and the messages are declared before the window and so outlive it. The factory
        // hands over ownership, which the unique_ptr takes.
        std::unique_ptr<QWidget> window(factory->CreateChartWindow(
            store, nullptr, QString(), {[&](QWidget*, const QString& text) { messages << text; }}, nullptr));
        QCOMPARE(window->objectName(), QStringLiteral("ChartWindow"));
        QCOMPARE(window->windowTitle(), QStringLiteral("曲线"));
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));

        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("chart.png"));
        bool exported = false;
        // The outer check fails if no method of that name and signature is found; the result of
        // the export itself comes back in exported.
        QVERIFY(
            QMetaObject::invokeMethod(window.get(), "ExportPng", Q_RETURN_ARG(bool, exported), Q_ARG(QString, png)));
        QVERIFY(exported);
        QVERIFY(QFile::exists(png));

        // Starts as true, so that the false checked below can only have come from the call.
        bool added = true;
        QVERIFY(QMetaObject::invokeMethod(window.get(), "AddReference", Q_RETURN_ARG(bool, added),
                                          Q_ARG(QString, dir.filePath(QStringLiteral("missing.data.csv")))));
        QVERIFY(!added);
        // One message in all, so the export before it reported nothing.
        QCOMPARE(messages.size(), 1);
        QVERIFY(messages[0].startsWith(QStringLiteral("无法打开数据文件：")));
    }
};

QTEST_MAIN(TestChartPlugin)
#include "tst_chart_plugin.moc"
