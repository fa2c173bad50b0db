// Writes a picture of the window after a read from the simulated module, in Chinese or in English.
#include "language.h"
#include "registers.h"
#include "session_texts.h"
#include "window_fixture.h"

#include <QApplication>
#include <QTest>

using namespace loadpanel::console;
using namespace loadpanel::protocol;

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const std::optional<loadpanel::i18n::Language> language =
        argc == 3 ? loadpanel::i18n::LanguageOfCode(QString::fromLatin1(argv[2])) : loadpanel::i18n::Language::Chinese;
    // An unknown code in the second argument leaves the language empty, while its absence means
    // Chinese, so the argument count has to be tested too. The dereference below relies on this
    // exit.
    if ((argc != 2 && argc != 3) || !language) {
        qCritical("usage: window_picture OUTPUT.png [zh|en]");
        return 2;
    }
    loadpanel::i18n::UseLanguage(*language);
    WindowFixture f;
    f.Sim().SetModelFrozen(true);
    // Measured values last: poking any other register makes the model derive them afresh.
    const std::pair<int, std::uint16_t> values[] = {
        {RegCapacityLow, 1234}, {RegEnergyLow, 4560}, {RegResistance, 85},   {RegTemperature, 31}, {RegHours, 1},
        {RegMinutes, 14},       {RegSeconds, 5},      {RegSetCurrent, 1000}, {RegSetVoltage, 300}, {RegSetPower, 2500},
        {RegOutput, 1},         {RegStatus, 0},       {RegCurrent, 1000},    {RegVoltage, 385},    {RegPower, 3850},
    };
    // The array's order is the order of the pokes, so current, voltage and power are written after
    // the others. They also agree with each other: 1.000 A at 3.85 V is 3.850 W.
    for (const auto& [reg, value] : values) {
        f.Sim().SetRegister(reg, value);
    }
    f.Click("Command1");
    // The expected text goes through tr as well, so the comparison follows the language set by
    // UseLanguage and holds in Chinese and in English.
    if (!f.Window().Session().PortIsOpen() ||
        f.ReadOnce() != loadpanel::session::ModuleSession::tr(loadpanel::session::kReplyGood)) {
        qCritical("the read failed");
        return 1;
    }
    if (!f.Window().grab().save(QString::fromLocal8Bit(argv[1]))) {
        qCritical("could not write %s", argv[1]);
        return 1;
    }
    return 0;
}
