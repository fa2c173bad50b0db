/*
 * Hands operator texts to one process-wide translator and fills numbered placeholders; the pointer
 * is atomic, so threads may set and read it concurrently.
 */
#include "texts.h"

#include <atomic>
#include <vector>

namespace loadpanel::i18n {

namespace {

std::atomic<Translator> translatorInUse{nullptr};

} // namespace

void SetTranslator(Translator translator) {
    translatorInUse.store(translator);
}

std::string Tr(const char* context, const char* source) {
    // Loaded once, so the null check and the call use the same pointer.
    const Translator translator = translatorInUse.load();
    return translator == nullptr ? std::string(source) : translator(context, source);
}

std::string Filled(const std::string& pattern, std::initializer_list<std::string> arguments) {
    const std::vector<std::string> args(arguments);
    std::string text;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        // With two arguments, "%3", "%0" and a closing "%" stay as written.
        if (pattern[i] == '%' && next >= '1' && next <= '9' && static_cast<std::size_t>(next - '1') < args.size()) {
            text += args[static_cast<std::size_t>(next - '1')];
            ++i;
        } else {
            text += pattern[i];
        }
    }
    return text;
}

} // namespace loadpanel::i18n
