#include "options.h"

namespace loadpanel::app {

using serial::ParsePortMapping;
using serial::PortMapping;

namespace {

const QString kPortOption = QStringLiteral("--port");
const QString kLangOption = QStringLiteral("--lang");
const QString kLangChoices = QStringLiteral("zh (Chinese, the default) and en (English)");

CommandLine Refused(const QString& why) {
    CommandLine line;
    line.action = CommandLine::Action::Refuse;
    line.error = why;
    return line;
}

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
    CommandLine line;
    for (int i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        QString mappingText;
        if (argument == QStringLiteral("--help") || argument == QStringLiteral("-h")) {
            line.action = CommandLine::Action::ShowHelp;
            continue;
        }
        if (argument == QStringLiteral("--version")) {
            if (line.action != CommandLine::Action::ShowHelp)
                line.action = CommandLine::Action::ShowVersion;
            continue;
        }
        if (argument == QStringLiteral("--demo")) {
            line.demo = true;
            continue;
        }
        if (argument == kLangOption || argument.startsWith(kLangOption + QLatin1Char('='))) {
            QString code;
            if (argument != kLangOption) {
                code = argument.mid(kLangOption.size() + 1);
            } else if (i + 1 < arguments.size()) {
                code = arguments.at(++i);
            } else {
                return Refused(QStringLiteral("option --lang needs a value; the choices are %1").arg(kLangChoices));
            }
            line.language = loadpanel::i18n::LanguageOfCode(code);
            if (!line.language)
                return Refused(QStringLiteral("bad --lang value \"%1\"; the choices are %2").arg(code, kLangChoices));
            continue;
        }
        if (argument == kPortOption) {
            if (i + 1 >= arguments.size())
                return Refused(QStringLiteral("option --port needs a value COMn=DEVICE"));
            mappingText = arguments.at(++i);
        } else if (argument.startsWith(kPortOption + QLatin1Char('='))) {
            mappingText = argument.mid(kPortOption.size() + 1);
        } else if (argument.startsWith(QLatin1Char('-'))) {
            return Refused(QStringLiteral("unknown option \"%1\"").arg(argument));
        } else {
            return Refused(QStringLiteral("unexpected argument \"%1\"").arg(argument));
        }
        const PortMapping mapping = ParsePortMapping(mappingText);
        if (!mapping.ok)
            return Refused(QStringLiteral("bad --port value: %1").arg(mapping.error));
        line.ports.append(mapping);
    }
    return line;
}

QString UsageText() {
    return QStringLiteral("Usage: loadpanel [--demo] [--port COMn=DEVICE]... [--lang zh|en]\n"
                          "Control panel for a 30 W DC electronic load module (Modbus RTU over a serial line).\n"
                          "\n"
                          "Options:\n"
                          "  --demo               run against the built-in simulated module on COM1\n"
                          "                       (it takes COM1 over from any --port COM1=...)\n"
                          "  --port COMn=DEVICE   open DEVICE when COMn is chosen (repeatable), for example\n"
                          "                       --port COM1=/dev/serial/by-id/usb-...-port0\n"
                          "  --lang zh|en         the window's language: zh Chinese (the default) or en English;\n"
                          "                       without it, the one last chosen on the Language menu\n"
                          "  --help               show this text and exit\n"
                          "  --version            show the version and exit\n"
                          "\n"
                          "Without --port, COMn opens /dev/ttyUSB<n-1> on Linux and COMn on Windows.\n"
                          "The chosen port and baud rate are kept in com.txt in the current folder; the\n"
                          "language chosen on the menu in ~/.config/loadpanel/loadpanel.conf.\n");
}

QString VersionText() {
    return QStringLiteral("loadpanel %1\n").arg(QStringLiteral(LOADPANEL_VERSION));
}

} // namespace loadpanel::app
