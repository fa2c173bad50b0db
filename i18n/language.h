#pragma once
// The operator's language. Chinese is the program's own: its texts are the source texts, so it needs no
// translator. English comes from the translation built into the program. The system locale never picks it.

#include <QString>

#include <optional>

namespace loadpanel::i18n {

enum class Language { Chinese, English };

// "zh" and "en"; nothing for any other text.
std::optional<Language> LanguageOfCode(const QString& code);
QString CodeOf(Language language);

// Installs the translator for `language` on the running application, replacing an earlier one; Chinese removes
// it. Throws when the built-in translation is missing: that is a broken build. Qt's own texts (file dialogs,
// standard buttons) follow: in Chinese from Qt's translation in QtTranslationsFolder(), when the system has it.
void UseLanguage(Language language);
Language LanguageInUse();

// Whether Qt's own texts are shown translated (Chinese, with Qt's translation found).
bool QtTextsTranslated();
QString QtTranslationsFolder();

// The program's own settings file (not com.txt): $XDG_CONFIG_HOME/loadpanel/loadpanel.conf, or
// ~/.config/loadpanel/loadpanel.conf.
QString SettingsFilePath();

// The language chosen on the menu, kept for the next start; nothing when none was chosen or the file holds
// something else.
std::optional<Language> RememberedLanguage();
// False when the settings file could not be written.
bool RememberLanguage(Language language);

} // namespace loadpanel::i18n
