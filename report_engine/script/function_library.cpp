/*
 * Keeps a table of script functions under their upper-cased names and runs them. A registration
 * parses a signature text into an entry; a call looks the entry up, checks the argument count,
 * converts the arguments, fills in defaults and passes the result to the entry's handler. The
 * shared library is filled on its first use, so setup hooks added before then wait in a list,
 * while later ones run at once.
 */
#include "report_engine/script/function_library.h"

#include "report_engine/script/builtin_functions.h"
#include "report_engine/script/date_time.h"
#include "report_engine/script/script_error.h"

namespace report_engine {
namespace {

struct GlobalState {
    std::vector<TrptFunctionLibrary::SetupHook> hooks;
    bool setUp = false;
};

// A function-local static is built on first use, so hooks can be added even during the static
// initialization of other source files.
GlobalState& globalState() {
    static GlobalState state;
    return state;
}

}  // namespace

TrptFunctionLibrary& TrptFunctionLibrary::global() {
    static TrptFunctionLibrary library;
    GlobalState& state = globalState();
    if (!state.setUp) {
        // Set before the setup runs: a hook that calls global() then gets the library instead of
        // starting setup again, and one that adds a hook runs it directly instead of growing the
        // vector being iterated.
        state.setUp = true;
        library.setUp(state.hooks);
    }
    return library;
}

void TrptFunctionLibrary::addSetupHook(SetupHook hook) {
    GlobalState& state = globalState();
    if (state.setUp) {
        hook(global());
    } else {
        state.hooks.push_back(std::move(hook));
    }
}

// The order decides who wins a name: a later registration replaces an earlier one, so hooks can
// override built-ins, and engine functions override both.
void TrptFunctionLibrary::setUp(const std::vector<SetupHook>& hooks) {
    registerBuiltinFunctions(*this);
    for (const SetupHook& hook : hooks) {
        hook(*this);
    }
    registerEngineFunctions(*this);
}

// Returns false with the table unchanged if the signature does not parse or the handler is empty;
// error may be null.
bool TrptFunctionLibrary::registerFunction(const QString& signature, const QString& category,
                                           const QString& description, TrptFunctionHandler handler,
                                           QString* error) {
    TrptFunctionInfo info;
    try {
        info.Signature = TrptFunctionSignature::parse(signature);
    } catch (const TrptParseError& parseError) {
        if (error != nullptr) {
            *error = parseError.message();
        }
        return false;
    }
    if (!handler) {
        if (error != nullptr) {
            *error = QStringLiteral("no handler for %1").arg(info.Signature.Name);
        }
        return false;
    }
    info.SignatureText = signature;
    info.Category = category;
    info.Description = description;
    info.Handler = std::move(handler);
    const QString key = info.Signature.Name.toUpper();
    info.UpperName = key;
    // A replaced function keeps its original place in the order, and its name is listed only once.
    if (!m_functions.contains(key)) {
        m_order.append(key);
    }
    // Replacing an entry swaps the pointer rather than editing the object, so an entry obtained
    // from resolve() stays alive and unchanged.
    m_functions.insert(key, std::make_shared<const TrptFunctionInfo>(std::move(info)));
    ++m_generation;
    return true;
}

// The library keeps ownership of the result; null means an unknown name.
const TrptFunctionInfo* TrptFunctionLibrary::find(const QString& name) const {
    const auto found = m_functions.constFind(name.toUpper());
    return found == m_functions.constEnd() ? nullptr : found->get();
}

// Shares ownership, so the entry outlives its replacement; an unknown name gives a null pointer.
std::shared_ptr<const TrptFunctionInfo> TrptFunctionLibrary::resolve(const QString& name) const {
    return m_functions.value(name.toUpper());
}

// Categories come in the order of their first function, without duplicates.
QStringList TrptFunctionLibrary::categories() const {
    QStringList result;
    for (const QString& name : m_order) {
        const QString& category = m_functions.value(name)->Category;
        if (!result.contains(category)) {
            result.append(category);
        }
    }
    return result;
}

// Works on a copy, because the conversion overwrites arguments in place.
TrptValue TrptFunctionLibrary::call(const QString& name,
                                    const std::vector<TrptValue>& arguments) const {
    return call(name, std::vector<TrptValue>(arguments));
}

TrptValue TrptFunctionLibrary::call(const QString& name, std::vector<TrptValue>&& arguments) const {
    const TrptFunctionInfo* info = find(name);
    if (info == nullptr) {
        throw TrptScriptError(QStringLiteral("unknown function %1").arg(name));
    }
    return call(*info, std::move(arguments));
}

TrptValue TrptFunctionLibrary::call(const TrptFunctionInfo& info,
                                    const std::vector<TrptValue>& arguments) const {
    return call(info, std::vector<TrptValue>(arguments));
}

TrptValue TrptFunctionLibrary::call(const TrptFunctionInfo& info,
                                    std::vector<TrptValue>&& arguments) const {
    const TrptFunctionSignature& signature = info.Signature;
    const auto given = static_cast<qsizetype>(arguments.size());
    // With one required parameter out of three, 0 or 4 arguments fail with "1 to 3", and 2 pass.
    if (given < signature.requiredCount() || given > signature.Parameters.size()) {
        const qsizetype required = signature.requiredCount();
        const QString expected =
            required == signature.Parameters.size()
                ? QString::number(required)
                : QStringLiteral("%1 to %2").arg(required).arg(signature.Parameters.size());
        throw TrptScriptError(QStringLiteral("%1 takes %2 argument(s), not %3")
                                  .arg(signature.Name, expected)
                                  .arg(given));
    }
    for (qsizetype i = 0; i < given; ++i) {
        const TrptParameter& parameter = signature.Parameters[i];
        TrptValue& argument = arguments[static_cast<std::size_t>(i)];
        try {
            argument = TrptFunctionSignature::convert(argument, parameter.Type);
        } catch (const TrptConvertError& error) {
            // Rethrown with the function, the argument's position counted from 1 and the parameter
            // name, keeping the conversion error type.
            throw TrptConvertError(QStringLiteral("%1, argument %2 (%3): %4")
                                       .arg(signature.Name)
                                       .arg(i + 1)
                                       .arg(parameter.Name, error.message()));
        }
    }
    arguments.reserve(static_cast<std::size_t>(signature.Parameters.size()));
    // Handlers can index every declared parameter: 2 arguments for 3 parameters gain the third
    // one's default, which is passed without conversion.
    for (qsizetype i = given; i < signature.Parameters.size(); ++i) {
        arguments.push_back(signature.Parameters[i].Default);
    }
    try {
        return info.Handler(info.UpperName, arguments);
    } catch (const TrptScriptError&) {
        // Script errors pass unchanged, without the function name prefix added below.
        throw;
    } catch (const std::exception& error) {
        throw TrptScriptError(
            QStringLiteral("%1: %2").arg(signature.Name, QString::fromUtf8(error.what())));
    }
}

TrptDateTime TrptFunctionLibrary::currentDateTime() const {
    return m_clock ? m_clock() : date_time::now();
}

// Compares exactly, so the caller must upper-case first: "Sum" gives false.
bool TrptFunctionLibrary::isAggregateName(const QString& upperName) {
    return upperName == u"SUM" || upperName == u"AVG" || upperName == u"MIN" ||
           upperName == u"MAX" || upperName == u"COUNT";
}

}  // namespace report_engine
