#pragma once
// Operator texts of the libraries without Qt. Their Chinese source texts are marked for the translation tools
// with Tr() or LOADPANEL_TEXT() and shown through Tr(), which asks the translator the program has set; without
// one (Chinese, or a program without Qt) a text is its source.

#include <initializer_list>
#include <string>

// Marks a text in a table for the translation tools; it is translated where it is shown, through Tr().
#define LOADPANEL_TEXT(context, source) source

namespace loadpanel::i18n {

using Translator = std::string (*)(const char* context, const char* source);

// Process-wide, as Qt's own translators are: set by the program's language choice.
void SetTranslator(Translator translator);

std::string Tr(const char* context, const char* source);

// `pattern` with %1..%9 replaced by the arguments in one pass, so an argument holding "%2" stays as it is.
std::string Filled(const std::string& pattern, std::initializer_list<std::string> arguments);

} // namespace loadpanel::i18n
