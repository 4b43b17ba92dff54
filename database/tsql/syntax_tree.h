#pragma once

#include <memory>
#include <string>
#include <vector>

#include "database/tsql/tokenizer.h"

namespace database::tsql {

// Static value types, enough to type "+" by SQL Server's data type precedence and to decide
// where text comparisons need the case-insensitive collation.
enum class TValueType { VtUnknown, VtNull, VtText, VtInteger, VtNumber, VtDateTime, VtBlob };

inline bool IsNumeric(TValueType type) {
    return type == TValueType::VtInteger || type == TValueType::VtNumber;
}

enum class TExprKind {
    EkNull,
    EkInteger,  // Text holds the digits
    EkDecimal,  // Text holds the literal as written
    EkFloat,
    EkString,     // Text holds the value
    EkBinary,     // Text holds hex digits
    EkColumn,     // Names: one to four parts as written
    EkStar,       // * or qualifier.* (Names holds the qualifier)
    EkUnary,      // Op: - + ~ NOT
    EkBinaryOp,   // Op: + - * / % & | ^ = <> < > <= >= AND OR, and || after rewriting
    EkFunction,   // Names: the function's name parts; Args; Distinct
    EkCase,       // Args: [operand] (when, then)... [else]
    EkCast,       // Args[0]; CastType; Convert marks CONVERT(type, value)
    EkSubquery,   // Query
    EkExists,     // Query
    EkIn,         // Args[0] is tested against Args[1..] or Query; Negated
    EkBetween,    // Args: value, low, high; Negated
    EkLike,       // Args: value, pattern, [escape]; Negated
    EkIsNull,     // Args[0]; Negated
    EkCollate,    // Args[0] COLLATE Text (made by the rewriter)
    EkParameter,  // ?Text, a parameter bound when the statement runs (made by the translator)
};

struct TTypeName {
    std::string Name;  // upper case, e.g. NVARCHAR
    int Length = -1;   // -1: none given
    bool Max = false;  // (MAX)
    int Scale = -1;
    TPosition Position;
};

struct TQuery;

struct TExpr {
    TExprKind Kind = TExprKind::EkNull;
    TPosition Position;
    std::string Text;
    std::string Op;
    std::vector<std::string> Names;
    std::vector<std::unique_ptr<TExpr>> Args;
    std::unique_ptr<TQuery> Query;
    TTypeName CastType;
    bool Convert = false;
    bool Distinct = false;
    bool Negated = false;
    bool HasOperand = false;  // simple CASE
    bool HasElse = false;
    bool SpaceBeforeParen = false;
    bool UserFunction = false;                // a function of the connection, not a built-in
    TValueType Type = TValueType::VtUnknown;  // filled by the rewriter
};

using TExprPtr = std::unique_ptr<TExpr>;

struct TSelectItem {
    TExprPtr Expr;
    std::string Alias;
    bool HasAlias = false;
};

enum class TJoinKind { JkInner, JkLeft, JkRight, JkFull, JkCross };

enum class TTableKind { TkTable, TkDerived, TkJoin, TkPivot };

struct TTableRef {
    TTableKind Kind = TTableKind::TkTable;
    TPosition Position;
    std::vector<std::string> Names;  // TkTable: one to three parts
    std::string Alias;
    bool HasAlias = false;
    std::unique_ptr<TQuery> Derived;  // TkDerived
    // TkJoin
    TJoinKind Join = TJoinKind::JkInner;
    std::unique_ptr<TTableRef> Left;
    std::unique_ptr<TTableRef> Right;
    TExprPtr On;
    // TkPivot: Left is the source; Aggregate is a function call over one column.
    TExprPtr Aggregate;
    TExprPtr PivotColumn;
    std::vector<std::pair<std::string, TPosition>> PivotValues;
};

using TTableRefPtr = std::unique_ptr<TTableRef>;

struct TOrderItem {
    TExprPtr Expr;
    bool Descending = false;
};

struct TSelectCore {
    TPosition Position;
    bool Distinct = false;
    TExprPtr Top;  // TOP n / TOP (n)
    std::vector<TSelectItem> Items;
    std::vector<TTableRefPtr> From;
    TExprPtr Where;
    std::vector<TExprPtr> GroupBy;
    TExprPtr Having;
};

enum class TCompoundOp { CoUnion, CoUnionAll, CoExcept, CoIntersect };

// WITH Name [(Columns)] AS (Query)
struct TCommonTable {
    TPosition Position;
    std::string Name;
    std::vector<std::string> Columns;
    std::unique_ptr<TQuery> Query;
};

struct TQuery {
    TPosition Position;
    std::vector<TCommonTable> With;  // only on the statement's query
    std::vector<TSelectCore> Cores;
    std::vector<TCompoundOp> Ops;  // Ops[i] joins Cores[i] and Cores[i + 1]
    std::vector<TOrderItem> OrderBy;
    TExprPtr Limit;   // made from TOP or FETCH
    TExprPtr Offset;  // OFFSET n ROWS
};

}  // namespace database::tsql
