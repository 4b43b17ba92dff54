#pragma once

namespace report_engine {

class TrptFunctionLibrary;

// Conversion, text and date functions; registered first.
void registerBuiltinFunctions(TrptFunctionLibrary& library);
// IIF and the aggregates, which the evaluator runs itself; registered last.
void registerEngineFunctions(TrptFunctionLibrary& library);

}  // namespace report_engine
