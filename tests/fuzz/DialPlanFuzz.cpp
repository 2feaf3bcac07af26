// The dial-plan compiler and matcher, and the wildcard test, on any plan and
// number: no crash, no index out of range, every compiled rule a valid
// expression. (A rule may hold fewer groups than replacements: an element
// written inside a character class is no group.)
#include <cstddef>
#include <cstdint>

#include <QRegularExpression>
#include <QString>

#include "core/DialPlan.h"

namespace {

void require(bool condition)
{
    if (!condition)
        __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The plan, a line break, the number.
    const QString input = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const qsizetype split = input.indexOf(u'\n');
    const QString plan = split < 0 ? input : input.left(split);
    const QString number = split < 0 ? QString() : input.mid(split + 1);

    for (const QString &rule : plan.split(u'|')) {
        if (const auto compiled = CompileDialPlanRule(rule)) {
            const QRegularExpression re(compiled->expression);
            require(re.isValid());
        }
    }
    if (const auto translated = TranslateDialPattern(plan))
        require(QRegularExpression(*translated).isValid());

    (void)ApplyDialPlan(number, plan);
    (void)TransformDialNumber(number, plan.left(4), plan);
    (void)WildcardMatch(plan, number);
    (void)WildcardMatch(plan, number, QStringLiteral("0123456789"));
    (void)LooksLikePhoneNumber(number);
    QString post = number;
    (void)SplitPostDialDigits(post);
    return 0;
}
