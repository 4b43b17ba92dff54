#include "report_engine/layout/memo_evaluator.h"

#include "report_engine/data/report_data_set.h"
#include "report_engine/script/evaluation_context.h"
#include "report_engine/script/function_library.h"
#include "report_engine/script/script_error.h"
#include "report_engine/template/display_format.h"
#include "report_engine/template/memo_view.h"

#include "runtime/error.h"

#include <exception>

namespace report_engine {

namespace {

// Line breaks of any kind become '\n', as the prepared pages keep them: "\r\n" and a lone '\r'
// alike, from left to right. Done where the text lies, since a row's text is its own.
QString normalizedBreaks(QString text) {
    qsizetype from = text.indexOf(u'\r');
    if (from < 0) {
        return text;
    }
    QChar* chars = text.data();
    const qsizetype size = text.size();
    qsizetype to = from;
    for (; from < size; ++from) {
        if (chars[from] == u'\r') {
            chars[to++] = u'\n';
            if (from + 1 < size && chars[from + 1] == u'\n') {
                ++from;
            }
        } else {
            chars[to++] = chars[from];
        }
    }
    text.truncate(to);
    return text;
}

// A memo whose whole text is one bracketed expression, with a display format: the format
// applies to the expression's value.
std::unique_ptr<TrptExpression> singleExpression(const TrptMemoView& memo) {
    const QString text = memo.Text();
    if (!memo.DisplayFormat().isSet() || text.size() < 3 || !text.startsWith(u'[') ||
        !text.endsWith(u']')) {
        return nullptr;
    }
    try {
        return TrptExpression::parse(text.mid(1, text.size() - 2));
    } catch (const TrptParseError&) {
        return nullptr;  // more than one expression, or literal text around it
    }
}

// A value as a display format writes it. Throws TrptScriptError.
QString formatted(const TrptValue& value, const TrptDisplayFormat& format,
                  const TrptFunctionLibrary& library) {
    if (value.isNull()) {
        return QString();
    }
    const QString& pattern = format.FormatStr();
    switch (format.Kind()) {
        case TrptFormatKind::fkNumeric: {
            if (pattern.isEmpty()) {
                return value.toText();
            }
            QString text = library
                               .call(QStringLiteral("FormatFloat"),
                                     {TrptValue(pattern), TrptValue(value.toDouble())})
                               .toText();
            if (!format.DecimalSeparator().isEmpty()) {
                text.replace(u'.', format.DecimalSeparator());
            }
            return text;
        }
        case TrptFormatKind::fkDateTime:
            if (pattern.isEmpty()) {
                return value.toText();
            }
            return library
                .call(QStringLiteral("FormatDateTime"),
                      {TrptValue(pattern), TrptValue::fromDateTime(value.toDateTime())})
                .toText();
        case TrptFormatKind::fkBoolean: {
            // "Yes;No": the first for true, the second for false.
            const QStringList words = pattern.split(u';');
            if (words.size() != 2) {
                return value.toText();
            }
            return value.toBool() ? words[0] : words[1];
        }
        case TrptFormatKind::fkText:
            break;
    }
    return value.toText();
}

// The number behind a formatted value: only a numeric value under a numeric format is one.
std::optional<double> numberOf(const TrptValue& value, const TrptDisplayFormat& format) {
    if (format.Kind() != TrptFormatKind::fkNumeric || !value.isNumeric()) {
        return std::nullopt;
    }
    return value.toDouble();
}

}  // namespace

TrptMemoEvaluator::TrptMemoEvaluator(const TrptMemoView& memo) : m_memo(&memo) {
    if (memo.isDataBound()) {
        return;
    }
    if (!memo.AllowExpressions()) {
        m_literal = normalizedBreaks(memo.Text());
        return;
    }
    try {
        auto text = std::make_unique<TrptMemoText>(TrptMemoText::parse(memo.Text()));
        if (text->hasExpressions()) {
            m_single = singleExpression(memo);
            m_text = std::move(text);
        } else {
            m_literal = normalizedBreaks(memo.Text());
        }
    } catch (const TrptParseError& error) {
        m_parseError = error.message();
        m_literal = normalizedBreaks(memo.Text());
    }
}

TrptMemoEvaluator::TrptMemoEvaluator(TrptMemoEvaluator&&) noexcept = default;
TrptMemoEvaluator& TrptMemoEvaluator::operator=(TrptMemoEvaluator&&) noexcept = default;
TrptMemoEvaluator::~TrptMemoEvaluator() = default;

QString TrptMemoEvaluator::text(TrptEvaluationContext& context, const TrptReportDataSet* data,
                                QString& error, std::optional<double>* number) const {
    const TrptMemoView& view = *m_memo;
    if (number != nullptr) {
        number->reset();
    }
    if (view.isDataBound()) {
        const int field = data == nullptr ? -1 : data->fieldIndex(view.DataField());
        if (field < 0) {
            error = QStringLiteral("the field %1.\"%2\" cannot be read.")
                        .arg(view.DataSet(), view.DataField());
            return QString();
        }
        // The field's display text as the dataset gives it; NULL prints empty.
        try {
            if (view.HideZeros() || view.DisplayFormat().isSet()) {
                const TrptValue value = data->fieldValue(field);
                if (value.isNull() || (view.HideZeros() && value.isZero())) {
                    return QString();
                }
                if (view.DisplayFormat().isSet()) {
                    QString text = formatted(value, view.DisplayFormat(), context.functions());
                    if (number != nullptr) {
                        *number = numberOf(value, view.DisplayFormat());
                    }
                    return text;
                }
            }
            return normalizedBreaks(data->fieldText(field));
        } catch (const std::exception& failure) {
            error = QString::fromStdU16String(runtime::MessageOf(failure));
            return QString();
        }
    }
    if (m_single != nullptr) {
        try {
            const TrptValue value = m_single->evaluate(context);
            // A zero is blanked before its format could write it as "0.00".
            if (view.HideZeros() && value.isZero()) {
                return QString();
            }
            QString text =
                normalizedBreaks(formatted(value, view.DisplayFormat(), context.functions()));
            if (number != nullptr) {
                *number = numberOf(value, view.DisplayFormat());
            }
            return text;
        } catch (const std::exception& failure) {
            error = QString::fromStdU16String(runtime::MessageOf(failure));
            return QString();
        }
    }
    if (m_text != nullptr) {
        QString text;
        if (!m_text->tryEvaluate(context, text, error, view.HideZeros())) {
            return QString();
        }
        return normalizedBreaks(text);
    }
    return m_literal;
}

std::vector<TrptAggregate*> TrptMemoEvaluator::aggregates() const {
    // A memo with a single formatted expression prints that one; the other stays unused and must
    // not count.
    if (m_single != nullptr) {
        return m_single->aggregates();
    }
    if (m_text != nullptr) {
        return m_text->aggregates();
    }
    return {};
}

}  // namespace report_engine
