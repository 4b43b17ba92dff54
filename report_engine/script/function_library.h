#pragma once

#include "report_engine/script/function_signature.h"
#include "report_engine/script/value.h"

#include <QHash>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace report_engine {

// Called with the function's name in upper case and the arguments, already converted to the
// parameter types (missing optional ones filled with their defaults). Throw any std::exception
// to fail the expression.
using TrptFunctionHandler =
    std::function<TrptValue(const QString& upperName, const std::vector<TrptValue>& arguments)>;

struct TrptFunctionInfo {
    QString SignatureText;
    TrptFunctionSignature Signature;
    QString Category;     // "ctDate", "ctString", "ctMath", "ctConversion", "ctOther", ...
    QString Description;  // empty: a designer keys the description by the function's name
    TrptFunctionHandler Handler;
    QString UpperName;  // the name as the handler receives it
};

// The functions that expressions may call. The process-wide library is set up on first use:
// the engine's own functions, then every set-up hook in the order added, then IIF and the
// aggregates (SUM, AVG, MIN, MAX, COUNT). A name registered again replaces the earlier entry.
class TrptFunctionLibrary {
public:
    using SetupHook = std::function<void(TrptFunctionLibrary&)>;

    TrptFunctionLibrary() = default;

    // The process-wide library, set up on first call.
    static TrptFunctionLibrary& global();
    // For add-on modules: runs when the global library sets up, or at once when it already has.
    static void addSetupHook(SetupHook hook);

    // Registers the built-in functions and runs the hooks (for a library of one's own).
    void setUp(const std::vector<SetupHook>& hooks);

    // Parses the signature; on a bad one nothing is registered and error (when given) receives
    // the reason.
    bool registerFunction(const QString& signature, const QString& category,
                          const QString& description, TrptFunctionHandler handler,
                          QString* error = nullptr);

    // Case-insensitive; null when unknown.
    const TrptFunctionInfo* find(const QString& name) const;
    // The same entry, kept alive for a caller that holds it past later registrations (an
    // expression resolves its calls once and keeps them). Null when unknown.
    std::shared_ptr<const TrptFunctionInfo> resolve(const QString& name) const;
    // Changes with every registration, so that a holder of resolved entries sees when to resolve
    // again.
    std::uint64_t generation() const { return m_generation; }
    // Upper-case names of every function, in registration order.
    const QStringList& names() const { return m_order; }
    QStringList categories() const;

    // Calls the function: checks the argument count, converts the arguments, calls the handler.
    // Throws TrptScriptError.
    TrptValue call(const QString& name, const std::vector<TrptValue>& arguments) const;
    // The same for an entry already found.
    TrptValue call(const TrptFunctionInfo& info, const std::vector<TrptValue>& arguments) const;
    // The same with arguments that the call may use up: they are converted where they are,
    // which spares a second list per call.
    TrptValue call(const QString& name, std::vector<TrptValue>&& arguments) const;
    TrptValue call(const TrptFunctionInfo& info, std::vector<TrptValue>&& arguments) const;

    // The clock behind Now, Date and Time; by default the runtime's local clock.
    void setClock(std::function<TrptDateTime()> clock) { m_clock = std::move(clock); }
    TrptDateTime currentDateTime() const;

    // Names that the evaluator handles itself (they see the context or evaluate lazily).
    static bool isAggregateName(const QString& upperName);

private:
    QHash<QString, std::shared_ptr<const TrptFunctionInfo>> m_functions;
    std::uint64_t m_generation = 0;
    QStringList m_order;
    std::function<TrptDateTime()> m_clock;
};

}  // namespace report_engine
