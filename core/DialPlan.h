#pragma once

#include <optional>
#include <vector>

#include <QString>
#include <QStringList>

// Dial strings and dial plans: the parts of dial-string preparation that need
// neither the SIP library nor the settings (PrepareDialString in the engine
// puts them together with the account choice and the URI building).

// Numbers longer than this are cut before a dial plan is matched against them.
inline constexpr qsizetype kDialPlanMaxNumberLength = 255;

// One compiled dial-plan rule: the expression in QRegularExpression's syntax
// (anchored at both ends) and the replacements of its groups, group k (in the
// order the groups open) taking replacement k.
struct DialPlanRule
{
    QString expression;
    QStringList replacements;
};

// Translates an expression in the stored dial-plan engine syntax ("{…}" a
// capturing group, "(…)" a plain group, ".", "*", "+", "?", "[…]", "^", "$",
// "\" quoting the next character) into QRegularExpression's syntax, keeping
// group numbers and meaning. No value when the expression is malformed.
std::optional<QString> TranslateDialPattern(const QString &pattern);

// Builds the rule's expression from its stored text ("<match:replacement>"
// elements, "x" any character, "." repeating). No value when the engine would
// reject the expression.
std::optional<DialPlanRule> CompileDialPlanRule(const QString &rule);

// Applies a whole plan ("|"-separated rules) to a number: the first matching
// rule's rewrite, or an empty text when no rule matches.
QString ApplyDialPlan(const QString &number, const QString &plan);

// Splits post-dial digits off a dial string: returns the text from the first ","
// (comma included) when that comma is neither the first nor the last character,
// and leaves the number before it in `number`; else returns an empty text.
QString SplitPostDialDigits(QString &number);

// The clean-up and rewrite of a number that is dialled through an account:
// phone-number punctuation removed, the dialling prefix for numbers of more
// than 3 characters, then the dial plan when there is one.
QString TransformDialNumber(const QString &number, const QString &dialingPrefix, const QString &dialPlan);

// True for an empty text or one made only of digits, "*", "#", ".", "-", "(",
// ")", "/" and blanks, with an optional "+" in front.
bool LooksLikePhoneNumber(const QString &text);

// Pattern test of the incoming-call rules: "*" any run (no backtracking), "?"
// one character of `allowed`, "^" makes the next pattern character optional.
// An empty `allowed` means every character.
bool WildcardMatch(const QString &pattern, const QString &text, const QString &allowed = {});
