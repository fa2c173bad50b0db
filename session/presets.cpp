/*
 * Turns the three preset texts into register values and back. The way in checks all the texts,
 * then takes each box through default, limits and display format, rewriting the box as it goes and
 * scaling its number for the register. The way back prints the values with the decimals of the
 * same limits, so both directions show a preset alike.
 */
#include "presets.h"

#include "preset_limits.h"

#include <QRegularExpression>
#include <stdexcept>

namespace loadpanel::session {

namespace {

// A box's default; its limits, decimals and scale are the rule book's, which every tool refuses values outside of.
struct PresetRule {
    const char* defaultText;
    const protocol::PresetLimit& limit;
};

constexpr PresetRule kCurrentRule{"2", protocol::kSetCurrentLimit};
constexpr PresetRule kVoltageRule{"2.7", protocol::kCutoffVoltageLimit};
constexpr PresetRule kPowerRule{"25", protocol::kPowerLimitLimit};

// Expects a text that has already passed IsPresetNumber or comes from a rule, so the throw marks a
// broken precondition rather than a typing error.
double NumberOf(const QString& text) {
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok) {
        throw std::invalid_argument("preset text is not a number");
    }
    return value;
}

// One box through defaults, limits and pattern; returns its register.
std::uint16_t Normalise(QString& box, const PresetRule& rule) {
    if (box.isEmpty()) {
        box = QString::fromLatin1(rule.defaultText);
    }
    double value = NumberOf(box);
    if (value > rule.limit.upper) {
        box = QString::number(rule.limit.upper);
        value = rule.limit.upper;
    }
    // The box is read again because the upper clamp may just have rewritten it.
    if (NumberOf(box) <= rule.limit.lower) {
        box = QString::number(rule.limit.lower);
        value = rule.limit.lower;
    }
    box = FormatPreset(box, rule.limit.decimals);
    // The register is scaled from the number as typed or clamped, not from the rounded text now in
    // the box.
    return protocol::ScaledPreset(rule.limit, value);
}

} // namespace

bool IsPresetNumber(const QString& text) {
    // The lookahead demands a digit somewhere, so "." and an empty text fail while ".5" and "5."
    // pass; signs and exponents fail too.
    static const QRegularExpression pattern(QStringLiteral("^(?=.*[0-9])[0-9]*\\.?[0-9]*$"));
    return pattern.match(text).hasMatch();
}

QString FormatPreset(const QString& number, int decimals) {
    if (!IsPresetNumber(number) || decimals < 0) {
        throw std::invalid_argument("FormatPreset: not a preset number");
    }
    const qsizetype point = number.indexOf(QLatin1Char('.'));
    QString whole = point < 0 ? number : number.left(point);
    QString fraction = point < 0 ? QString() : number.mid(point + 1);
    if (whole.isEmpty()) {
        whole = QStringLiteral("0");
    }
    const bool roundUp = fraction.size() > decimals && fraction[decimals] >= QLatin1Char('5');
    fraction = fraction.left(decimals).leftJustified(decimals, QLatin1Char('0'));
    // With the point taken out, a carry can run from the fraction into the whole part: "9.996" at
    // two decimals becomes 999, then 000, then 1000, and comes out as 10.00 because the point is
    // placed by counting decimals from the right.
    QString digits = whole + fraction;
    if (roundUp) {
        qsizetype i = digits.size() - 1;
        while (i >= 0 && digits[i] == QLatin1Char('9')) {
            digits[i] = QLatin1Char('0');
            --i;
        }
        if (i < 0) {
            digits.prepend(QLatin1Char('1'));
        } else {
            digits[i] = QChar(digits[i].unicode() + 1);
        }
    }
    // Leading zeros of the whole part go, one integer digit stays.
    qsizetype wholeLength = digits.size() - decimals;
    while (wholeLength > 1 && digits[0] == QLatin1Char('0')) {
        digits.remove(0, 1);
        --wholeLength;
    }
    return decimals == 0 ? digits : digits.left(wholeLength) + QLatin1Char('.') + digits.mid(wholeLength);
}

std::optional<protocol::Presets> NormalisePresets(PresetTexts& boxes) {
    // All three are checked before one is changed, which is what leaves the boxes untouched on a
    // refusal. An empty text passes, since it gets its default below.
    for (const QString* text : {&boxes.current, &boxes.voltage, &boxes.power}) {
        if (!text->isEmpty() && !IsPresetNumber(*text)) {
            return std::nullopt;
        }
    }
    protocol::Presets presets;
    presets.setCurrentMa = Normalise(boxes.current, kCurrentRule);
    presets.cutoff10mV = Normalise(boxes.voltage, kVoltageRule);
    presets.powerLimit10mW = Normalise(boxes.power, kPowerRule);
    return presets;
}

PresetTexts PresetTextsOf(const protocol::Presets& presets) {
    const auto text = [](const protocol::PresetLimit& limit, double value) {
        return QString::number(value, 'f', limit.decimals);
    };
    return {text(protocol::kSetCurrentLimit, presets.SetCurrentA()),
            text(protocol::kCutoffVoltageLimit, presets.CutoffV()),
            text(protocol::kPowerLimitLimit, presets.PowerLimitW())};
}

} // namespace loadpanel::session
