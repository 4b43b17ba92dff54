#pragma once

#include <QString>

#include <vector>

#include "report_engine/script/function_library.h"
#include "report_engine/script/value.h"

namespace report_functions {

// The calendar and number-words functions of the expression language: DayOf, MonthOf and YearOf
// in the engine's date category "ctDate", the Persian calendar functions and PersianNumber2Str in
// a category of their own, "ctMine". Their category caption and descriptions are texts of the
// engine's resource, keyed "CategoryMine" and by each function's name.

// Adds the eleven functions to Library, in their fixed order, all with CallReportFunction as
// handler and an empty description. Throws std::logic_error if the engine refuses a signature,
// so that a missing function never goes unnoticed.
void RegisterReportFunctions(report_engine::TrptFunctionLibrary& Library);

// Makes the process-wide function library register the functions when it sets up (at once when
// it already has). Calling it again does nothing. A program calls it at its start, before it runs
// a template; linking the library alone installs nothing.
void InstallReportFunctions();

// The one handler: UpperName is the function's name in upper case, Arguments are already
// converted to the declared parameter types. A name that is none of the eleven gives the integer
// 0. Every calendar question is asked of a calendar in its default settings that only this
// handler uses, so no other calendar object's settings reach the results. Errors of the calendar
// and of the runtime's formatter are passed on as they are.
report_engine::TrptValue CallReportFunction(const QString& UpperName,
                                            const std::vector<report_engine::TrptValue>& Arguments);

}  // namespace report_functions
