/*
 * Switches the program's texts between Chinese, the source language, and English, and keeps the
 * choice in an INI file. The language in use has no variable of its own: a translator found by
 * name under the application object means English, its absence Chinese. Switching and remembering
 * are separate steps; neither does the other.
 */
#include "language.h"

#include "texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QSettings>
#include <QStandardPaths>
#include <QTranslator>

#include <stdexcept>

namespace loadpanel::i18n {

namespace {

// The translator lives as a child of the application, so it goes with it and is found again by name.
const QString kTranslatorName = QStringLiteral("loadpanel_translator");
const QString kEnglishFile = QStringLiteral(":/i18n/loadpanel_en.qm");
const QString kLanguageKey = QStringLiteral("language");
// Qt's own texts (file dialogs, standard buttons) are English at source; in Chinese they come from Qt's
// translations as the system has them (Debian: qt6-translations-l10n).
const QString kQtTranslatorName = QStringLiteral("loadpanel_qt_translator");

QTranslator* TranslatorNamed(const QString& name) {
    QCoreApplication* app = QCoreApplication::instance();
    // Before the application object exists nothing is found, so LanguageInUse() then answers
    // Chinese.
    return app == nullptr ? nullptr : app->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly);
}

QTranslator* TranslatorInUse() {
    return TranslatorNamed(kTranslatorName);
}

// Takes null, so a lookup's result can be passed unchecked. Deleting also detaches the child from
// the application, so the next lookup by name misses it.
void Remove(QTranslator* translator) {
    if (translator != nullptr) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

// Without the system's Qt translation the dialogs stay in English: the program works on.
void UseQtTexts(Language language) {
    QTranslator* held = TranslatorNamed(kQtTranslatorName);
    if (language != Language::Chinese) {
        Remove(held);
        return;
    }
    if (held != nullptr) {
        return;
    }
    auto* translator = new QTranslator(QCoreApplication::instance());
    translator->setObjectName(kQtTranslatorName);
    if (!translator->load(QStringLiteral("qtbase_zh_CN"), QtTranslationsFolder())) {
        // The object already has its name and parent; left alive, it would make
        // QtTextsTranslated() answer true with nothing loaded.
        delete translator;
        return;
    }
    QCoreApplication::installTranslator(translator);
}

std::string QtTranslate(const char* context, const char* source) {
    // With no translation installed, translate() returns the source text itself, which is how
    // Chinese is shown.
    return QCoreApplication::translate(context, source).toStdString();
}

} // namespace

std::optional<Language> LanguageOfCode(const QString& code) {
    if (code == QLatin1String("zh")) {
        return Language::Chinese;
    }
    if (code == QLatin1String("en")) {
        return Language::English;
    }
    // The match is exact and case-sensitive: "EN" or an empty string gives no language.
    return std::nullopt;
}

QString CodeOf(Language language) {
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("zh");
}

void UseLanguage(Language language) {
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        throw std::logic_error("UseLanguage needs the application object");
    }
    // This and the Qt texts come before the early return below. A first call with Chinese finds
    // Chinese already in use and returns there, yet still needs both.
    SetTranslator(&QtTranslate);
    UseQtTexts(language);
    if (language == LanguageInUse()) {
        return;
    }
    Remove(TranslatorInUse());
    if (language == Language::Chinese) {
        return;
    }
    auto* translator = new QTranslator(app);
    translator->setObjectName(kTranslatorName);
    if (!translator->load(kEnglishFile)) {
        // Deleted before the throw, or the named child would make LanguageInUse() report English.
        delete translator;
        throw std::runtime_error("the English translation is missing from the program");
    }
    QCoreApplication::installTranslator(translator);
}

Language LanguageInUse() {
    return TranslatorInUse() != nullptr ? Language::English : Language::Chinese;
}

bool QtTextsTranslated() {
    return TranslatorNamed(kQtTranslatorName) != nullptr;
}

QString QtTranslationsFolder() {
    return QLibraryInfo::path(QLibraryInfo::TranslationsPath);
}

QString SettingsFilePath() {
    // Read at every call, so a test can point XDG_CONFIG_HOME elsewhere.
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(config).filePath(QStringLiteral("loadpanel/loadpanel.conf"));
}

std::optional<Language> RememberedLanguage() {
    const QSettings settings(SettingsFilePath(), QSettings::IniFormat);
    // A missing key reads as an empty string and so gives nullopt, leaving the choice to the
    // caller.
    return LanguageOfCode(settings.value(kLanguageKey).toString());
}

bool RememberLanguage(Language language) {
    QSettings settings(SettingsFilePath(), QSettings::IniFormat);
    settings.setValue(kLanguageKey, CodeOf(language));
    settings.sync();
    return settings.status() == QSettings::NoError;
}

} // namespace loadpanel::i18n
