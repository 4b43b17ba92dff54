/*
 * Splits a memo's text once into an ordered list of literal and expression parts, which the other
 * methods then walk from first to last. A part without an expression is a literal, and that null
 * pointer is the one test that tells the two apart. Evaluation does not look at brackets again.
 */
#include "report_engine/script/memo_text.h"

#include "report_engine/script/script_error.h"

namespace report_engine {
namespace {

// Offset of the "]" that closes the "[" at open, or -1. Brackets inside 'text' and "names"
// do not count; nested brackets do.
qsizetype closingBracket(const QString& text, qsizetype open) {
    int depth = 0;
    // Holds the quote character that ends the current text. The other kind of quote is plain text
    // meanwhile, and a doubled quote closes and reopens at once, so the bracket in [F(']')] is
    // skipped.
    QChar quote;
    for (qsizetype i = open; i < text.size(); ++i) {
        const QChar c = text[i];
        if (!quote.isNull()) {
            if (c == quote) {
                quote = QChar();
            }
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'[') {
            ++depth;
        } else if (c == u']') {
            if (--depth == 0) {
                return i;
            }
        }
    }
    return -1;
}

}  // namespace

TrptMemoText TrptMemoText::parse(const QString& text) {
    TrptMemoText result;
    QString literal;
    qsizetype i = 0;
    while (i < text.size()) {
        if (text[i] != u'[') {
            literal += text[i++];
            continue;
        }
        const qsizetype close = closingBracket(text, i);
        if (close < 0) {
            throw TrptParseError(
                QStringLiteral("\"[\" at position %1 of the text has no closing \"]\"").arg(i + 1),
                i);
        }
        // In "Total: [SUM(X)] EUR" the brackets are at 7 and 14, so six characters from offset 8
        // are taken: SUM(X).
        const QString source = text.mid(i + 1, close - i - 1);
        if (source.trimmed().isEmpty()) {
            throw TrptParseError(
                QStringLiteral("empty expression at position %1 of the text").arg(i + 1), i);
        }
        if (!literal.isEmpty()) {
            result.m_parts.push_back(Part{literal, nullptr});
            literal.clear();
        }
        try {
            result.m_parts.push_back(Part{QString(), TrptExpression::parse(source)});
        } catch (const TrptParseError& error) {
            // The inner offset counts from the start of the expression; i + 1 shifts it to the
            // whole text. Offset 3 in an expression opened at 7 becomes 11.
            throw TrptParseError(QStringLiteral("[%1]: %2").arg(source.left(80), error.message()),
                                 i + 1 + error.position());
        }
        i = close + 1;
    }
    if (!literal.isEmpty()) {
        result.m_parts.push_back(Part{literal, nullptr});
    }
    return result;
}

QString TrptMemoText::evaluate(TrptEvaluationContext& context, bool hideZeros) const {
    QString out;
    for (const Part& part : m_parts) {
        if (!part.expression) {
            out += part.literal;
            continue;
        }
        const TrptValue value = part.expression->evaluate(context);
        // Tests the value itself, not the text it would print as.
        if (!hideZeros || !value.isZero()) {
            out += value.toText();
        }
    }
    return out;
}

bool TrptMemoText::tryEvaluate(TrptEvaluationContext& context, QString& text, QString& error,
                               bool hideZeros) const {
    try {
        // Assigned only after evaluation succeeds, so a failure leaves text as it was. Only script
        // errors are caught; other exceptions pass through.
        text = evaluate(context, hideZeros);
        return true;
    } catch (const TrptScriptError& failure) {
        error = failure.message();
        return false;
    }
}

bool TrptMemoText::hasExpressions() const {
    for (const Part& part : m_parts) {
        if (part.expression) {
            return true;
        }
    }
    return false;
}

QString TrptMemoText::literals() const {
    QString result;
    for (const Part& part : m_parts) {
        if (!part.expression) {
            result += part.literal;
        }
    }
    return result;
}

std::vector<TrptAggregate*> TrptMemoText::aggregates() const {
    std::vector<TrptAggregate*> result;
    for (const Part& part : m_parts) {
        if (part.expression) {
            const auto& own = part.expression->aggregates();
            // Keeps text order across the parts.
            result.insert(result.end(), own.begin(), own.end());
        }
    }
    return result;
}

}  // namespace report_engine
