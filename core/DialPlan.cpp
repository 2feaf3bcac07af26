/*
 * Prepares a typed dial string for calling and tests numbers against wildcard patterns.
 * TransformDialNumber strips punctuation, adds the prefix and hands the result to ApplyDialPlan,
 * which compiles the plan's rules one after the other until one matches. CompileDialPlanRule
 * separates a rule's expression from its replacements and has TranslateDialPattern rewrite the
 * expression for QRegularExpression; a rule that fails there is passed over. SplitPostDialDigits
 * and WildcardMatch stand apart from that path. Nothing is kept between calls.
 */
#include "core/DialPlan.h"

#include <QRegularExpression>

namespace {

// "+" is left out because it counts only in front, which LooksLikePhoneNumber checks by position.
bool isPhoneChar(QChar c)
{
    return (c >= u'0' && c <= u'9') || c == u'*' || c == u'#' || c == u'.' || c == u'-' || c == u'('
        || c == u')' || c == u'/' || c == u' ';
}

// A repetition as its bounds, so that two in a row ("x.*" after the dial-plan
// rewrite gives ".**") become the one repetition they amount to instead of
// PCRE's lazy or possessive forms.
struct Repeat
{
    int min;
    bool unbounded;
};

Repeat repeatOf(QChar q)
{
    if (q == u'*')
        return {0, true};
    if (q == u'+')
        return {1, true};
    return {0, false}; // "?"
}

QChar quantifierOf(Repeat r)
{
    if (r.unbounded)
        return r.min == 0 ? u'*' : u'+';
    return u'?';
}

// A character that stands for itself. Only ASCII punctuation has a meaning in
// PCRE; other characters (surrogate halves of one character included) go as they are.
QString literal(QChar c)
{
    const char16_t u = c.unicode();
    // Letters and digits must stay bare: with a backslash in front, "d" would become a character
    // class and "1" a back reference.
    if (u >= 128 || (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z'))
        return QString(c);
    if (u < 0x20 || u == 0x7f)
        return QStringLiteral("\\x{%1}").arg(uint(u), 0, 16);
    return u'\\' + QString(c);
}

} // namespace

// Works in one pass, token by token; canRepeat and lastQuantifier describe how `out` ends at that
// moment. "{a}(b)+" becomes "(a)(?:b)+", so only braces count as numbered groups.
std::optional<QString> TranslateDialPattern(const QString &pattern)
{
    QString out;
    std::vector<QChar> open;       // '{' or '(' of the groups still open
    bool canRepeat = false;        // the last token is something a quantifier may follow
    qsizetype lastQuantifier = -1; // index in `out` of a quantifier that ends it

    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'*' || c == u'+' || c == u'?') {
            if (lastQuantifier >= 0) {
                const Repeat a = repeatOf(out.at(lastQuantifier));
                const Repeat b = repeatOf(c);
                // Minimums multiply and one unbounded side makes the result unbounded: "+?" gives
                // {0, true}, written "*", while "++" gives {1, true} and stays "+".
                out[lastQuantifier] = quantifierOf({a.min * b.min, a.unbounded || b.unbounded});
                continue;
            }
            // Refuses a quantifier at the start or after "^", "$" or an opening bracket. Behind
            // "(" PCRE would read "*" or "?" as the start of a special group.
            if (!canRepeat)
                return std::nullopt;
            lastQuantifier = out.size();
            out += c;
            continue;
        }
        lastQuantifier = -1;
        switch (c.unicode()) {
        case u'\\':
            if (++i >= pattern.size())
                return std::nullopt;
            out += literal(pattern.at(i));
            canRepeat = true;
            break;
        case u'{':
        case u'(':
            open.push_back(c);
            out += c == u'{' ? QStringLiteral("(") : QStringLiteral("(?:");
            canRepeat = false;
            break;
        case u'}':
        case u')':
            if (open.empty() || open.back() != (c == u'}' ? u'{' : u'('))
                return std::nullopt;
            open.pop_back();
            out += u')';
            canRepeat = true;
            break;
        // "-" is copied bare so that ranges work, while "[" and a later "^" are escaped and stand
        // for themselves. "[]" and "[^]" count as empty and are refused.
        case u'[': {
            QString set = QStringLiteral("[");
            qsizetype j = i + 1;
            if (j < pattern.size() && pattern.at(j) == u'^') {
                set += u'^';
                ++j;
            }
            bool closed = false;
            bool empty = true;
            for (; j < pattern.size(); ++j) {
                const QChar s = pattern.at(j);
                if (s == u']') {
                    closed = true;
                    break;
                }
                empty = false;
                if (s == u'\\') {
                    if (++j >= pattern.size())
                        return std::nullopt;
                    set += literal(pattern.at(j));
                } else if (s == u'-') {
                    set += s;
                } else {
                    set += literal(s);
                }
            }
            if (!closed || empty)
                return std::nullopt;
            out += set + u']';
            // Stops on the closing bracket; the loop's own increment steps past it.
            i = j;
            canRepeat = true;
            break;
        }
        case u'.':
            out += c;
            canRepeat = true;
            break;
        case u'^':
            out += c;
            canRepeat = false;
            break;
        case u'$':
            // End of the text itself, not before a final line break.
            out += QStringLiteral("\\z");
            canRepeat = false;
            break;
        default:
            out += literal(c);
            canRepeat = true;
            break;
        }
    }
    if (!open.empty())
        return std::nullopt;
    // Catches what the pass above lets through, such as the backward range in "[9-0]".
    if (!QRegularExpression(out).isValid())
        return std::nullopt;
    return out;
}

// "<0:+49>x." collects the expression "{0}x." and the replacement "+49"; the rewrites below make
// it "{0}.*" and the translation "^(0).*\z".
std::optional<DialPlanRule> CompileDialPlanRule(const QString &rule)
{
    DialPlanRule compiled;
    QString expression;
    QString element;
    bool inElement = false;
    for (const QChar c : rule) {
        if (!inElement) {
            if (c == u'<') {
                inElement = true;
                element.clear();
            } else {
                expression += c;
            }
            continue;
        }
        if (c != u'>') {
            element += c;
            continue;
        }
        inElement = false;
        const qsizetype colon = element.indexOf(u':');
        if (colon >= 0) {
            // Only the first colon separates, so later ones belong to the replacement. An empty
            // match part inserts text: "<:9>x." has an empty group at the start and turns 123 into
            // 9123.
            expression += u'{' + element.left(colon) + u'}';
            compiled.replacements.append(element.mid(colon + 1));
        } else {
            expression += element;
        }
    }
    // An element still open at the end drops the rest of the rule.

    expression.replace(u'.', u'*');
    // Must come after the "." rewrite, or the dots made here would turn into "*" as well. The
    // replacements were set aside before, so their own dots and "x" survive.
    expression.replace(u'x', u'.');
    expression.replace(u'X', u'.');
    const auto translated = TranslateDialPattern(u'^' + expression + u'$');
    if (!translated)
        return std::nullopt;
    compiled.expression = *translated;
    return compiled;
}

QString ApplyDialPlan(const QString &input, const QString &plan)
{
    const QString number = input.left(kDialPlanMaxNumberLength);

    qsizetype begin = 0;
    qsizetype end = plan.size();
    auto isTrimmed = [](QChar c) { return c == u' ' || c == u'(' || c == u')'; };
    while (begin < end && isTrimmed(plan.at(begin)))
        ++begin;
    while (end > begin && isTrimmed(plan.at(end - 1)))
        --end;

    // An empty part would compile to an expression that matches the empty number, so such parts
    // are dropped.
    const QStringList rules = plan.mid(begin, end - begin).split(u'|', Qt::SkipEmptyParts);
    for (const QString &text : rules) {
        const auto rule = CompileDialPlanRule(text);
        if (!rule)
            continue;
        // With this option "." also takes line breaks, as "x" stands for any character.
        const QRegularExpression re(rule->expression, QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpressionMatch match = re.match(number);
        if (!match.hasMatch())
            continue;
        if (rule->replacements.isEmpty())
            return number;

        // Group k takes replacement k. A group that took no part in the match,
        // lies inside a group already replaced, or has no replacement of its
        // own leaves the number's text as it is.
        QString rebuilt;
        // `pos` is the end of the text already copied or replaced. With "^(0).*\z" and "+49",
        // 030123 has group 1 at 0 to 1: the replacement is added, pos becomes 1, and the rest
        // gives +4930123.
        qsizetype pos = 0;
        const int groups = re.captureCount();
        for (int k = 1; k <= groups && k <= rule->replacements.size(); ++k) {
            const qsizetype start = match.capturedStart(k);
            if (start < 0 || start < pos)
                continue;
            rebuilt += number.mid(pos, start - pos);
            rebuilt += rule->replacements.at(k - 1);
            pos = match.capturedEnd(k);
        }
        rebuilt += number.mid(pos);
        return rebuilt;
    }
    return QString();
}

QString SplitPostDialDigits(QString &number)
{
    const qsizetype comma = number.indexOf(u',');
    // The first test covers both no comma (-1) and a leading one. "123,45" has its comma at 3, so
    // `number` keeps "123" and ",45" is returned.
    if (comma <= 0 || comma >= number.size() - 1)
        return QString();
    const QString postDial = number.mid(comma);
    number.truncate(comma);
    return postDial;
}

QString TransformDialNumber(const QString &input, const QString &dialingPrefix, const QString &dialPlan)
{
    QString number = input;
    if (LooksLikePhoneNumber(number)) {
        number.remove(QRegularExpression(QStringLiteral("[.\\-()/ ]")));
        // The length is taken after the clean-up and includes a "+". With prefix 00, "+49 30 123"
        // becomes +4930123 and then 004930123, while 110 stays as it is.
        if (!dialingPrefix.isEmpty() && number.size() > 3) {
            if (number.startsWith(u'+'))
                number.remove(0, 1);
            number.prepend(dialingPrefix);
        }
    }
    // Names that skipped the clean-up go through the plan too. If no rule matches, the result is
    // empty.
    if (!dialPlan.isEmpty())
        number = ApplyDialPlan(number, dialPlan);
    return number;
}

bool LooksLikePhoneNumber(const QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (isPhoneChar(c) || (i == 0 && c == u'+'))
            continue;
        return false;
    }
    return true;
}

// Walks text and pattern side by side. `star` means a run is open and may swallow characters;
// `optional` means the current pattern character may be skipped.
bool WildcardMatch(const QString &pattern, const QString &text, const QString &allowed)
{
    auto inSet = [&](QChar t) { return allowed.isEmpty() || allowed.contains(t); };
    const qsizetype n = pattern.size();
    qsizetype i = 0;
    qsizetype j = 0;
    bool star = false;
    bool optional = false;

    while (i < text.size()) {
        if (j >= n)
            return false;
        const QChar p = pattern.at(j);
        if (p == u'*') {
            ++j;
            optional = false;
            if (j == n) {
                // A closing "*" takes the whole rest at once, provided each character is in
                // `allowed`: with digits allowed, "00*" accepts 0049 but not 00a.
                if (allowed.isEmpty())
                    return true;
                for (qsizetype k = i; k < text.size(); ++k)
                    if (!allowed.contains(text.at(k)))
                        return false;
                return true;
            }
            star = true;
            continue;
        }
        if (p == u'^') {
            ++j;
            optional = true;
            continue;
        }
        const QChar t = text.at(i);
        if (p == t || (p == u'?' && inSet(t))) {
            ++i;
            ++j;
            optional = false;
            // A literal hit ends the run for good, while a "?" leaves it open.
            if (p == t)
                star = false;
        } else if (optional && !(star && inSet(t))) {
            ++j;
            if (p == u'?')
                ++i;
            optional = false;
        } else if (star && inSet(t)) {
            ++i;
        } else {
            return false;
        }
    }

    if (j < n && pattern.at(j) == u'^') {
        ++j;
        optional = true;
    }
    // The text is used up, so what remains of the pattern must be "*" or optional. `optional` can
    // still be set from the loop: "*^5" on 12 swallows both digits and arrives here with the 5
    // optional.
    while (j < n) {
        if (pattern.at(j) != u'*' && !optional)
            return false;
        ++j;
        optional = false;
        if (j < n && pattern.at(j) == u'^') {
            ++j;
            optional = true;
        }
    }
    return true;
}
