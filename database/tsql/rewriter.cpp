#include "database/tsql/rewriter.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "database/tsql/runtime_functions.h"
#include "database/tsql/translate_error.h"
#include "runtime/unicode.h"

namespace database::tsql {

namespace {

[[noreturn]] void Fail(const std::string& construct, TPosition at, const std::string& detail = {}) {
    throw ETranslateError(construct, at.Line, at.Column, detail);
}

TValueType MergeTypes(TValueType a, TValueType b) {
    if (a == TValueType::VtNull) {
        return b;
    }
    if (b == TValueType::VtNull || a == b) {
        return a;
    }
    if (a == TValueType::VtUnknown || b == TValueType::VtUnknown) {
        return TValueType::VtUnknown;
    }
    if (IsNumeric(a) && IsNumeric(b)) {
        return TValueType::VtNumber;
    }
    // By data type precedence the higher type wins: date-time over numbers over text.
    if (a == TValueType::VtDateTime || b == TValueType::VtDateTime) {
        return TValueType::VtDateTime;
    }
    if (IsNumeric(a) && b == TValueType::VtText) {
        return a;
    }
    if (IsNumeric(b) && a == TValueType::VtText) {
        return b;
    }
    return TValueType::VtUnknown;
}

// SQL Server compares text without regard to ASCII case; SQLite needs NOCASE for that. Numbers
// keep the plain comparison so that indexes on numeric columns stay usable.
bool NeedsNoCase(TValueType a, TValueType b) {
    return !IsNumeric(a) && !IsNumeric(b) && a != TValueType::VtNull && b != TValueType::VtNull &&
           a != TValueType::VtBlob && b != TValueType::VtBlob;
}

// --- building nodes ---------------------------------------------------------------------------

TExprPtr NewExpr(TExprKind kind, TPosition at, TValueType type) {
    auto expr = std::make_unique<TExpr>();
    expr->Kind = kind;
    expr->Position = at;
    expr->Type = type;
    return expr;
}

TExprPtr NewInteger(long long value, TPosition at) {
    auto expr = NewExpr(TExprKind::EkInteger, at, TValueType::VtInteger);
    expr->Text = std::to_string(value);
    return expr;
}

TExprPtr NewString(std::string value, TPosition at) {
    auto expr = NewExpr(TExprKind::EkString, at, TValueType::VtText);
    expr->Text = std::move(value);
    return expr;
}

TExprPtr NewColumn(std::vector<std::string> names, TValueType type, TPosition at) {
    auto expr = NewExpr(TExprKind::EkColumn, at, type);
    expr->Names = std::move(names);
    return expr;
}

TExprPtr NewCall(std::string_view name, std::vector<TExprPtr> args, TValueType type, TPosition at) {
    auto expr = NewExpr(TExprKind::EkFunction, at, type);
    expr->Names = {std::string(name)};
    expr->Args = std::move(args);
    return expr;
}

TExprPtr NewBinary(std::string op, TExprPtr left, TExprPtr right, TValueType type) {
    auto expr = NewExpr(TExprKind::EkBinaryOp, left->Position, type);
    expr->Op = std::move(op);
    expr->Args.push_back(std::move(left));
    expr->Args.push_back(std::move(right));
    return expr;
}

void AddNoCase(TExprPtr& expr) {
    if (expr->Kind == TExprKind::EkCollate) {
        return;
    }
    auto collate = NewExpr(TExprKind::EkCollate, expr->Position, expr->Type);
    collate->Text = "NOCASE";
    collate->Args.push_back(std::move(expr));
    expr = std::move(collate);
}

std::vector<TExprPtr> Args(TExprPtr a) {
    std::vector<TExprPtr> args;
    args.push_back(std::move(a));
    return args;
}

std::vector<TExprPtr> Args(TExprPtr a, TExprPtr b) {
    auto args = Args(std::move(a));
    args.push_back(std::move(b));
    return args;
}

std::vector<TExprPtr> Args(TExprPtr a, TExprPtr b, TExprPtr c) {
    auto args = Args(std::move(a), std::move(b));
    args.push_back(std::move(c));
    return args;
}

std::optional<long long> IntegerLiteral(const TExpr& expr) {
    if (expr.Kind == TExprKind::EkInteger && expr.Text.size() <= 18) {
        return std::stoll(expr.Text);
    }
    if (expr.Kind == TExprKind::EkUnary && expr.Op == "-" &&
        expr.Args[0]->Kind == TExprKind::EkInteger && expr.Args[0]->Text.size() <= 18) {
        return -std::stoll(expr.Args[0]->Text);
    }
    return std::nullopt;
}

// --- scopes -----------------------------------------------------------------------------------

struct TSource {
    std::string Alias;  // the name that qualifies its columns
    std::vector<TColumnInfo> Columns;
    bool ColumnsKnown = false;
};

struct TColumns {
    std::vector<TColumnInfo> Columns;
    bool Known = true;
};

struct TScope {
    const TScope* Outer = nullptr;
    std::vector<TSource> Sources;
    const TColumns* OutputAliases = nullptr;  // ORDER BY may name the select list's aliases
    int Id = 0;                               // a select core's own scope; 0 for the others
};

// A select core's scope as it was when the core was rewritten.
struct TCoreScope {
    int Id = 0;
    std::vector<TSource> Sources;
};

// Where a column name was found: the scope and the source that gave it, or a select list alias.
struct TResolution {
    std::string Name;  // the column as it was resolved, to tell a reused node from its record
    int ScopeId = 0;
    std::string Alias;
    bool OutputAlias = false;
};

const TColumnInfo* FindColumn(const std::vector<TColumnInfo>& columns, std::string_view name) {
    for (const TColumnInfo& column : columns) {
        if (EqualNoCase(column.Name, name)) {
            return &column;
        }
    }
    return nullptr;
}

class TRewriter {
public:
    TRewriter(const TCatalog* catalog, bool cheaperForms)
        : FCatalog(catalog), FCheaperForms(cheaperForms) {}

    TColumns Query(TQuery& query, const TScope* outer, bool nested) {
        for (TCommonTable& table : query.With) {
            CommonTable(table);
        }
        TColumns result;
        const bool single = query.Cores.size() == 1;
        for (std::size_t i = 0; i < query.Cores.size(); ++i) {
            TColumns columns = Core(query.Cores[i], outer, single ? &query.OrderBy : nullptr);
            if (i == 0) {
                result = std::move(columns);
                continue;
            }
            if (result.Known && columns.Known) {
                if (columns.Columns.size() != result.Columns.size()) {
                    Fail("syntax error", query.Cores[i].Position,
                         "the queries of a UNION, INTERSECT or EXCEPT must have the same number "
                         "of columns");
                }
                for (std::size_t c = 0; c < columns.Columns.size(); ++c) {
                    result.Columns[c].Type =
                        MergeTypes(result.Columns[c].Type, columns.Columns[c].Type);
                }
            } else {
                result.Known = false;
            }
        }
        // UNION, INTERSECT and EXCEPT compare rows by the collations of the first part's columns.
        if (std::any_of(query.Ops.begin(), query.Ops.end(),
                        [](TCompoundOp op) { return op != TCompoundOp::CoUnionAll; })) {
            DeduplicateWithoutCase(query.Cores.front());
        }
        if (single) {
            TSelectCore& core = query.Cores.front();
            if (core.Top) {
                if (query.Offset) {
                    Fail("TOP together with OFFSET", core.Position);
                }
                query.Limit = std::move(core.Top);
            }
        } else {
            for (std::size_t i = 0; i < query.Cores.size(); ++i) {
                if (query.Cores[i].Top) {
                    WrapTopCore(query.Cores[i]);
                }
            }
            TScope orderScope;
            orderScope.Outer = nullptr;
            orderScope.OutputAliases = &result;
            for (TOrderItem& item : query.OrderBy) {
                OrderTerm(item, orderScope, result);
            }
        }
        if (query.Limit) {
            Expr(query.Limit, TScope{outer, {}, nullptr});
        }
        if (query.Offset) {
            Expr(query.Offset, TScope{outer, {}, nullptr});
        }
        if (nested && !query.OrderBy.empty() && !query.Limit && !query.Offset) {
            Fail("ORDER BY in a sub-query without TOP or OFFSET", query.Position);
        }
        if (!nested && FCheaperForms) {
            SortBeforeSelecting(query);
        }
        return result;
    }

private:
    // A common table is visible in its own body (recursion) with columns not yet known.
    void CommonTable(TCommonTable& table) {
        for (const TSource& known : FCommonTables) {
            if (EqualNoCase(known.Alias, table.Name)) {
                Fail("common table expression " + table.Name + " named twice", table.Position);
            }
        }
        TSource source;
        source.Alias = table.Name;
        for (const std::string& column : table.Columns) {
            source.Columns.push_back({column, TValueType::VtUnknown});
        }
        source.ColumnsKnown = !table.Columns.empty();
        FCommonTables.push_back(source);
        TColumns columns = Query(*table.Query, nullptr, /*nested=*/true);
        TSource& entry = FCommonTables.back();
        if (table.Columns.empty()) {
            entry.Columns = columns.Columns;
            entry.ColumnsKnown = columns.Known;
        } else if (columns.Known) {
            if (columns.Columns.size() != table.Columns.size()) {
                Fail("syntax error", table.Position,
                     table.Name + " names " + std::to_string(table.Columns.size()) +
                         " columns but its query selects " +
                         std::to_string(columns.Columns.size()));
            }
            for (std::size_t i = 0; i < columns.Columns.size(); ++i) {
                entry.Columns[i].Type = columns.Columns[i].Type;
            }
        }
    }

    const TSource* FindCommonTable(std::string_view name) const {
        for (const TSource& table : FCommonTables) {
            if (EqualNoCase(table.Alias, name)) {
                return &table;
            }
        }
        return nullptr;
    }

    // An aggregate of this query (those of sub-queries belong to them), after rewriting.
    static bool HasAggregate(const TExpr& expr) {
        if (expr.Kind == TExprKind::EkFunction && expr.Names.size() == 1 && !expr.UserFunction) {
            const std::string& name = expr.Names[0];
            if (name == "count" || name == "sum" || name == "avg" || name == "min" ||
                name == "max") {
                return true;
            }
        }
        return std::any_of(expr.Args.begin(), expr.Args.end(),
                           [](const TExprPtr& arg) { return HasAggregate(*arg); });
    }

    // Rows that differ only in the case of ASCII letters are the same row, as on SQL Server.
    static void DeduplicateWithoutCase(TSelectCore& core) {
        for (TSelectItem& item : core.Items) {
            if (item.Expr->Kind != TExprKind::EkStar && !IsNumeric(item.Expr->Type) &&
                item.Expr->Type != TValueType::VtNull && item.Expr->Type != TValueType::VtBlob) {
                AddNoCase(item.Expr);
            }
        }
    }

    // A core of a compound with a TOP of its own keeps it: SELECT * FROM (core LIMIT n).
    void WrapTopCore(TSelectCore& core) {
        auto inner = std::make_unique<TQuery>();
        inner->Position = core.Position;
        inner->Limit = std::move(core.Top);
        inner->Cores.push_back(std::move(core));
        TSelectCore outer;
        outer.Position = inner->Position;
        TSelectItem star;
        star.Expr = NewExpr(TExprKind::EkStar, inner->Position, TValueType::VtUnknown);
        outer.Items.push_back(std::move(star));
        auto table = std::make_unique<TTableRef>();
        table->Kind = TTableKind::TkDerived;
        table->Position = inner->Position;
        table->Alias = "tsql_top_" + std::to_string(++FGenerated);
        table->HasAlias = true;
        table->Derived = std::move(inner);
        outer.From.push_back(std::move(table));
        core = std::move(outer);
    }

    TColumns Core(TSelectCore& core, const TScope* outer, std::vector<TOrderItem>* orderBy) {
        TScope scope;
        scope.Outer = outer;
        scope.Id = ++FScopes;
        for (TTableRefPtr& table : core.From) {
            Table(table, scope);
        }
        TColumns output;
        for (TSelectItem& item : core.Items) {
            if (item.Expr->Kind == TExprKind::EkStar) {
                Star(*item.Expr, scope, output);
                continue;
            }
            Expr(item.Expr, scope);
            if (!item.HasAlias && item.Expr->Kind == TExprKind::EkColumn) {
                // SQLite would name the column by its expression in some cases; the name is
                // what the report reads the field by.
                item.Alias = item.Expr->Names.back();
                item.HasAlias = true;
            }
            output.Columns.push_back({item.HasAlias ? item.Alias : std::string(), item.Expr->Type});
        }
        if (core.Distinct) {
            DeduplicateWithoutCase(core);
        }
        if (core.Where) {
            Expr(core.Where, scope);
        }
        for (TExprPtr& group : core.GroupBy) {
            if (IntegerLiteral(*group) || group->Kind == TExprKind::EkString ||
                group->Kind == TExprKind::EkNull) {
                Fail("constant in GROUP BY", group->Position);
            }
            Expr(group, scope);
            if (!IsNumeric(group->Type) && group->Type != TValueType::VtNull) {
                AddNoCase(group);
            }
        }
        if (core.Having) {
            Expr(core.Having, scope);
            if (core.GroupBy.empty() && !HasAggregate(*core.Having) &&
                std::none_of(core.Items.begin(), core.Items.end(),
                             [](const TSelectItem& item) { return HasAggregate(*item.Expr); })) {
                // SQL Server makes the whole query one group; SQLite refuses it.
                Fail("HAVING without GROUP BY or an aggregate", core.Having->Position);
            }
        }
        if (core.Top) {
            Expr(core.Top, scope);
        }
        if (orderBy) {
            scope.OutputAliases = &output;
            for (TOrderItem& item : *orderBy) {
                OrderTerm(item, scope, output);
            }
        }
        if (FCheaperForms) {
            LookUpGroupedJoins(core, scope, orderBy);
        }
        FCoreScopes[&core] = {scope.Id, scope.Sources};
        return output;
    }

    void OrderTerm(TOrderItem& item, const TScope& scope, const TColumns& output) {
        if (auto ordinal = IntegerLiteral(*item.Expr)) {
            if (*ordinal < 1 || static_cast<std::size_t>(*ordinal) > output.Columns.size()) {
                if (output.Known) {
                    Fail("ORDER BY position " + std::to_string(*ordinal), item.Expr->Position,
                         "out of the range of the select list");
                }
            }
            item.Expr->Type = TValueType::VtUnknown;
            if (output.Known && *ordinal >= 1 &&
                static_cast<std::size_t>(*ordinal) <= output.Columns.size()) {
                item.Expr->Type = output.Columns[static_cast<std::size_t>(*ordinal) - 1].Type;
            }
        } else {
            if (item.Expr->Kind == TExprKind::EkString || item.Expr->Kind == TExprKind::EkNull ||
                item.Expr->Kind == TExprKind::EkDecimal || item.Expr->Kind == TExprKind::EkFloat) {
                Fail("constant in ORDER BY", item.Expr->Position);
            }
            Expr(item.Expr, scope);
        }
        if (!IsNumeric(item.Expr->Type) && item.Expr->Type != TValueType::VtNull) {
            AddNoCase(item.Expr);
        }
    }

    void Star(TExpr& star, const TScope& scope, TColumns& output) {
        if (star.Names.empty()) {
            if (scope.Sources.empty()) {
                Fail("SELECT * without FROM", star.Position);
            }
            for (const TSource& source : scope.Sources) {
                output.Known = output.Known && source.ColumnsKnown;
                output.Columns.insert(output.Columns.end(), source.Columns.begin(),
                                      source.Columns.end());
            }
            return;
        }
        const std::string qualifier = star.Names.back();
        star.Names = {qualifier};
        for (const TSource& source : scope.Sources) {
            if (EqualNoCase(source.Alias, qualifier)) {
                output.Known = output.Known && source.ColumnsKnown;
                output.Columns.insert(output.Columns.end(), source.Columns.begin(),
                                      source.Columns.end());
                return;
            }
        }
        Fail("unknown table alias " + qualifier, star.Position, "in " + qualifier + ".*");
    }

    // --- the one row of a scalar sub-query with TOP 1 -----------------------------------------
    //
    // A scalar sub-query with TOP 1 and no aggregate gives one of its rows, the first by its
    // order; how many copies of that row there are cannot be seen. SQLite runs such a sub-query
    // once per outer row, so two rewrites make each run cheaper:
    //  - x IN (SELECT c FROM U WHERE p), an AND term of the WHERE, becomes a join of U:
    //    x = U.c AND p. SQLite then reads U as a loop instead of filling a temporary table with
    //    the IN list on every run; a row matched by several rows of U only comes several times.
    //  - The select list is computed for the one row that is left, not for every row that the
    //    ORDER BY looks at: a derived table selects the columns it reads, with the WHERE, the
    //    ORDER BY and the LIMIT. (It also fails no more where SQL Server would not: an error of
    //    the expression on a row that is not the first is never raised.)
    // Both apply only where every name keeps its meaning; where that is not certain, the query
    // stays as it is.
    void FirstRowOnly(std::unique_ptr<TQuery>& query) {
        TQuery& q = *query;
        if (!q.With.empty() || q.Cores.size() != 1 || !q.Limit || q.Offset) {
            return;
        }
        if (const std::optional<long long> limit = IntegerLiteral(*q.Limit);
            !limit || *limit != 1) {
            return;
        }
        TSelectCore& core = q.Cores.front();
        if (core.Distinct || core.Top || !core.GroupBy.empty() || core.Having ||
            core.Items.size() != 1 || core.Items[0].Expr->Kind == TExprKind::EkStar ||
            HasAggregate(*core.Items[0].Expr)) {
            return;
        }
        for (const TOrderItem& item : q.OrderBy) {
            if (HasAggregate(*item.Expr)) {
                return;  // the whole query is one group
            }
        }
        const auto found = FCoreScopes.find(&core);
        if (found == FCoreScopes.end()) {
            return;
        }
        const TCoreScope coreScope = found->second;
        JoinInLists(q, coreScope);
        ProjectLate(query, coreScope);
    }

    static bool HasQuery(const TExpr& expr) {
        return expr.Query || std::any_of(expr.Args.begin(), expr.Args.end(),
                                         [](const TExprPtr& arg) { return HasQuery(*arg); });
    }

    template <typename F>
    static void ForEachColumn(TExpr& expr, const F& visit) {
        if (expr.Kind == TExprKind::EkColumn) {
            visit(expr);
            return;
        }
        for (TExprPtr& arg : expr.Args) {
            ForEachColumn(*arg, visit);
        }
    }

    static void Conjuncts(TExprPtr& expr, std::vector<TExprPtr*>& terms) {
        if (expr->Kind == TExprKind::EkBinaryOp && expr->Op == "AND") {
            Conjuncts(expr->Args[0], terms);
            Conjuncts(expr->Args[1], terms);
            return;
        }
        terms.push_back(&expr);
    }

    static const TExpr& WithoutCollation(const TExpr& expr) {
        return expr.Kind == TExprKind::EkCollate ? *expr.Args[0] : expr;
    }

    const TResolution* Resolution(const TExpr& column) const {
        const auto found = FResolved.find(&column);
        if (found == FResolved.end() || !EqualNoCase(found->second.Name, column.Names.back())) {
            return nullptr;
        }
        return &found->second;
    }

    // A generated name that no source of the scope uses already.
    std::string FreshAlias(const char* prefix, const std::vector<TSource>& sources) {
        for (;;) {
            std::string alias = prefix + std::to_string(++FGenerated);
            if (std::none_of(sources.begin(), sources.end(), [&](const TSource& source) {
                    return EqualNoCase(source.Alias, alias);
                })) {
                return alias;
            }
        }
    }

    // The sub-query of an IN term that can become a join: one table of the catalog, one of its
    // columns selected, at most a WHERE without sub-queries.
    const TSource* JoinableInList(TExpr& term) {
        if (term.Kind != TExprKind::EkIn || term.Negated || !term.Query ||
            HasQuery(*term.Args[0])) {
            return nullptr;
        }
        const TQuery& list = *term.Query;
        if (!list.With.empty() || list.Cores.size() != 1 || list.Limit || list.Offset ||
            !list.OrderBy.empty()) {
            return nullptr;
        }
        const TSelectCore& core = list.Cores.front();
        if (core.Distinct || core.Top || !core.GroupBy.empty() || core.Having ||
            core.From.size() != 1 || core.From[0]->Kind != TTableKind::TkTable ||
            FindCommonTable(core.From[0]->Names.back()) || core.Items.size() != 1 ||
            core.Items[0].Expr->Kind != TExprKind::EkColumn ||
            (core.Where && (HasQuery(*core.Where) || HasAggregate(*core.Where)))) {
            return nullptr;
        }
        const auto found = FCoreScopes.find(&core);
        if (found == FCoreScopes.end() || found->second.Sources.size() != 1 ||
            !found->second.Sources[0].ColumnsKnown) {
            return nullptr;
        }
        return &found->second.Sources[0];
    }

    void JoinInLists(TQuery& q, const TCoreScope& coreScope) {
        TSelectCore& core = q.Cores.front();
        if (!core.Where) {
            return;
        }
        // The ON of a join sees every table of the FROM, the new one too.
        for (const TTableRefPtr& table : core.From) {
            if (table->Kind != TTableKind::TkTable && table->Kind != TTableKind::TkDerived) {
                return;
            }
        }
        std::vector<TExprPtr*> terms;
        Conjuncts(core.Where, terms);
        struct TList {
            TExprPtr* Term;
            const TSource* Table;
            int ScopeId;
            std::string Alias;
        };
        std::vector<TList> lists;
        std::vector<TSource> sources = coreScope.Sources;
        for (TExprPtr* term : terms) {
            if ((*term)->Kind == TExprKind::EkIn && (*term)->Query) {
                const TSource* table = JoinableInList(**term);
                if (!table) {
                    return;
                }
                const TSelectCore& listCore = (*term)->Query->Cores.front();
                TList list{term, table, FCoreScopes.at(&listCore).Id,
                           FreshAlias("tsql_in_", sources)};
                TSource added = *table;
                added.Alias = list.Alias;
                sources.push_back(std::move(added));
                lists.push_back(std::move(list));
            } else if (HasQuery(**term)) {
                return;
            }
        }
        if (lists.empty() || HasQuery(*core.Items[0].Expr) ||
            std::any_of(q.OrderBy.begin(), q.OrderBy.end(),
                        [](const TOrderItem& item) { return HasQuery(*item.Expr); })) {
            return;
        }
        // Every column keeps what it names once the tables of the lists join the FROM: names of
        // this core's tables and of the lists' tables get their qualifier, and a name of an
        // outer query must not be a column of any list's table.
        auto capturedOutside = [&](const TExpr& column) {
            return column.Names.size() == 1 &&
                   std::any_of(lists.begin(), lists.end(), [&](const TList& list) {
                       return FindColumn(list.Table->Columns, column.Names[0]) != nullptr;
                   });
        };
        std::vector<std::pair<TExpr*, std::string>> qualify;
        bool safe = true;
        auto check = [&](TExpr& expr) {
            ForEachColumn(expr, [&](TExpr& column) {
                const TResolution* resolution = Resolution(column);
                if (!resolution) {
                    safe = false;
                } else if (resolution->OutputAlias) {
                    // ORDER BY names the select list first, whatever the FROM holds.
                } else if (resolution->ScopeId == coreScope.Id) {
                    qualify.emplace_back(&column, resolution->Alias);
                } else if (const auto list = std::find_if(
                               lists.begin(), lists.end(),
                               [&](const TList& l) { return l.ScopeId == resolution->ScopeId; });
                           list != lists.end()) {
                    qualify.emplace_back(&column, list->Alias);
                } else if (capturedOutside(column)) {
                    safe = false;
                }
            });
        };
        check(*core.Items[0].Expr);
        for (TOrderItem& item : q.OrderBy) {
            check(*item.Expr);
        }
        for (TExprPtr* term : terms) {
            check(**term);
            if ((*term)->Query) {
                TSelectCore& listCore = (*term)->Query->Cores.front();
                check(*listCore.Items[0].Expr);
                if (listCore.Where) {
                    check(*listCore.Where);
                }
            }
        }
        if (!safe) {
            return;
        }
        for (const auto& [column, alias] : qualify) {
            if (alias.empty()) {
                return;
            }
        }
        for (const auto& [column, alias] : qualify) {
            column->Names = {alias, column->Names.back()};
        }
        for (const TList& list : lists) {
            TExpr& in = **list.Term;
            TSelectCore& listCore = in.Query->Cores.front();
            TTableRefPtr table = std::move(listCore.From.front());
            table->Alias = list.Alias;
            table->HasAlias = true;
            core.From.push_back(std::move(table));
            TExprPtr match = NewBinary("=", std::move(in.Args[0]),
                                       std::move(listCore.Items[0].Expr), TValueType::VtInteger);
            if (listCore.Where) {
                match = NewBinary("AND", std::move(match), std::move(listCore.Where),
                                  TValueType::VtInteger);
            }
            *list.Term = std::move(match);
        }
    }

    void ProjectLate(std::unique_ptr<TQuery>& query, const TCoreScope& coreScope) {
        TSelectCore& core = query->Cores.front();
        TExpr& value = *core.Items[0].Expr;
        if (WithoutCollation(value).Kind == TExprKind::EkColumn || HasQuery(value)) {
            return;  // nothing to save
        }
        // The ORDER BY stays with the rows it orders; it must not name the select list.
        for (TOrderItem& item : query->OrderBy) {
            if (IntegerLiteral(WithoutCollation(*item.Expr))) {
                return;
            }
            bool namesOutput = false;
            ForEachColumn(*item.Expr, [&](TExpr& column) {
                const TResolution* resolution = Resolution(column);
                namesOutput = namesOutput || !resolution || resolution->OutputAlias;
            });
            if (namesOutput) {
                return;
            }
        }
        const std::string derivedAlias = FreshAlias("tsql_row_", coreScope.Sources);
        std::vector<TSelectItem> read;  // the columns that the value reads, in the derived table
        std::vector<std::pair<TExpr*, std::string>> moved;
        bool safe = true;
        ForEachColumn(value, [&](TExpr& column) {
            const TResolution* resolution = Resolution(column);
            if (!resolution || resolution->OutputAlias) {
                safe = false;
                return;
            }
            if (resolution->ScopeId != coreScope.Id) {
                // A name of an outer query: only a generated name could take it.
                const std::string& first = column.Names.front();
                safe = safe && !(first.size() >= 5 && EqualNoCase(first.substr(0, 5), "tsql_"));
                return;
            }
            if (resolution->Alias.empty()) {
                safe = false;
                return;
            }
            std::string readName;
            for (const TSelectItem& item : read) {
                const TExpr& source = *item.Expr;
                if (EqualNoCase(source.Names[0], resolution->Alias) &&
                    EqualNoCase(source.Names[1], column.Names.back())) {
                    readName = item.Alias;
                }
            }
            if (readName.empty()) {
                TSelectItem item;
                item.Expr = NewColumn({resolution->Alias, column.Names.back()}, column.Type,
                                      column.Position);
                item.Alias = "tsql_c" + std::to_string(read.size() + 1);
                item.HasAlias = true;
                readName = item.Alias;
                read.push_back(std::move(item));
            }
            moved.emplace_back(&column, readName);
        });
        if (!safe || read.empty()) {
            return;
        }
        for (const auto& [column, readName] : moved) {
            column->Names = {derivedAlias, readName};
        }
        const TPosition at = query->Position;
        TSelectItem item = std::move(core.Items[0]);
        core.Items = std::move(read);
        auto table = std::make_unique<TTableRef>();
        table->Kind = TTableKind::TkDerived;
        table->Position = at;
        table->Alias = derivedAlias;
        table->HasAlias = true;
        table->Derived = std::move(query);
        TSelectCore outer;
        outer.Position = at;
        outer.Items.push_back(std::move(item));
        outer.From.push_back(std::move(table));
        query = std::make_unique<TQuery>();
        query->Position = at;
        query->Cores.push_back(std::move(outer));
    }

    // --- the statement's rows sorted before its select list is computed ----------------------
    //
    // SELECT items FROM A [WHERE w] ORDER BY k [LIMIT n] computes every item, sub-queries too, for
    // each row of A before the sort can give its first row, and the sorter holds what they give.
    // Where the items hold a sub-query and k reads only A's columns, the statement becomes
    //   SELECT items FROM (SELECT * FROM A [WHERE w] ORDER BY k LIMIT n|-1 OFFSET m|0) AS A
    // which computes the items row by row in the sorted order, for the rows the LIMIT keeps.
    // The rows are the same: the derived table has A's name and the columns that * gives of A, so
    // every name of the items means what it meant, and it keeps A's rows that w keeps, sorted by
    // k and cut by the LIMIT. The order holds because SQLite keeps the ORDER BY of a FROM-clause
    // sub-query that has a LIMIT, and an outer query over that one sub-query, with no join,
    // grouping, DISTINCT or ORDER BY of its own, gives the rows as the sub-query gives them; the
    // OFFSET keeps SQLite from flattening the sub-query into the statement (flattened, it would be
    // the statement of before, the same rows but computed before the sort). Rows that tie on k
    // come in no defined order, before as after.
    void SortBeforeSelecting(TQuery& q) {
        if (q.Cores.size() != 1 || q.OrderBy.empty()) {
            return;
        }
        TSelectCore& core = q.Cores.front();
        if (core.Distinct || core.Top || !core.GroupBy.empty() || core.Having ||
            core.From.size() != 1 ||
            (core.From[0]->Kind != TTableKind::TkTable &&
             core.From[0]->Kind != TTableKind::TkDerived)) {
            return;
        }
        const bool computes =
            std::any_of(core.Items.begin(), core.Items.end(),
                        [](const TSelectItem& item) { return HasQuery(*item.Expr); });
        if (!computes ||
            std::any_of(core.Items.begin(), core.Items.end(),
                        [](const TSelectItem& item) { return HasAggregate(*item.Expr); })) {
            return;  // nothing to put off, or the whole statement is one group
        }
        const auto found = FCoreScopes.find(&core);
        if (found == FCoreScopes.end() || found->second.Sources.size() != 1) {
            return;
        }
        const TSource& source = found->second.Sources.front();
        if (!source.ColumnsKnown || source.Alias.empty() || source.Columns.empty()) {
            return;
        }
        for (std::size_t i = 0; i < source.Columns.size(); ++i) {
            for (std::size_t j = i + 1; j < source.Columns.size(); ++j) {
                if (EqualNoCase(source.Columns[i].Name, source.Columns[j].Name)) {
                    return;  // SQLite would rename one of them in the derived table
                }
            }
        }
        const TTableRef& table = *core.From[0];
        if (table.Kind == TTableKind::TkTable &&
            (FindCommonTable(table.Names.back()) || !FCatalog ||
             !FCatalog->SelectsEveryColumn(table.Names.back()))) {
            return;  // * could leave out a column that a name of the items reads
        }
        // The ORDER BY reads A's columns only: no select list alias or position, no sub-query.
        const int scopeId = found->second.Id;
        for (TOrderItem& item : q.OrderBy) {
            if (IntegerLiteral(WithoutCollation(*item.Expr)) || HasQuery(*item.Expr) ||
                HasAggregate(*item.Expr)) {
                return;
            }
            bool ownColumns = true;
            ForEachColumn(*item.Expr, [&](TExpr& column) {
                const TResolution* resolution = Resolution(column);
                if (resolution && resolution->OutputAlias) {
                    ownColumns =
                        ownColumns && AliasOfOwnColumn(core, column.Names.back(), source, scopeId);
                    return;
                }
                ownColumns = ownColumns && resolution && resolution->ScopeId == scopeId;
            });
            if (!ownColumns) {
                return;
            }
        }
        // A table's row id is no column of the derived table: SQLite would read it as NULL.
        bool readsRowId = false;
        auto rowId = [&](TExpr& column) {
            const std::string& name = column.Names.back();
            readsRowId = readsRowId || ((EqualNoCase(name, "rowid") || EqualNoCase(name, "oid") ||
                                         EqualNoCase(name, "_rowid_")) &&
                                        !FindColumn(source.Columns, name));
        };
        for (TSelectItem& item : core.Items) {
            ForEachColumnDeep(*item.Expr, rowId);
        }
        if (readsRowId) {
            return;
        }

        const bool allRows = !q.Limit && !q.Offset;
        const TPosition at = q.Position;
        auto inner = std::make_unique<TQuery>();
        inner->Position = at;
        TSelectCore sorted;
        sorted.Position = core.Position;
        TSelectItem star;
        star.Expr = NewExpr(TExprKind::EkStar, at, TValueType::VtUnknown);
        sorted.Items.push_back(std::move(star));
        sorted.From = std::move(core.From);
        sorted.Where = std::move(core.Where);
        inner->Cores.push_back(std::move(sorted));
        inner->OrderBy = std::move(q.OrderBy);
        inner->Limit = std::move(q.Limit);
        inner->Offset = q.Offset ? std::move(q.Offset) : NewInteger(0, at);

        auto derived = std::make_unique<TTableRef>();
        derived->Kind = TTableKind::TkDerived;
        derived->Position = at;
        derived->Alias = source.Alias;
        derived->HasAlias = true;
        derived->Derived = std::move(inner);
        core.From.clear();
        core.From.push_back(std::move(derived));
        q.OrderBy.clear();
        LookUpAfterSorting(core, source, scopeId, allRows);
        if (FSplit && DependsOnTheMoment(q)) {
            FSplit.reset();
        }
    }

    // Whether the statement may give other values when run again over the same rows: the clock,
    // random numbers, the connection's state, or a function of the connection (not known).
    static bool DependsOnTheMoment(TQuery& q) {
        bool depends = false;
        ForEachExprDeep(q, [&](TExpr& expr) {
            if (expr.Kind != TExprKind::EkFunction) {
                return;
            }
            const std::string name = Lower(expr.Names.back());
            static const char* const kVolatile[] = {"random", "randomblob", "changes",
                                                    "total_changes", "last_insert_rowid"};
            depends = depends || expr.UserFunction ||
                      std::any_of(std::begin(kVolatile), std::end(kVolatile),
                                  [&](const char* v) { return name == v; }) ||
                      std::any_of(expr.Args.begin(), expr.Args.end(), [](const TExprPtr& arg) {
                          return arg->Kind == TExprKind::EkString && EqualNoCase(arg->Text, "now");
                      });
        });
        return depends;
    }

    // --- look-ups of grouped joins after the sort --------------------------------------------
    //
    // Once the statement's rows are sorted before its select list, SELECT A.*, items FROM
    // (SELECT * FROM A ORDER BY k) AS A still computes, before the sort can give its first row,
    // the look-ups that the parts of A read per row (a grouped join read per row: (SELECT MIN(e)
    // FROM T WHERE T.k = X.j), X.j a column that the part also gives). Each becomes NULL in its
    // part, each part gives a column with its number, and the statement computes the look-up of
    // the row's part after the sort from the row's copy of X.j:
    //   CASE A.tsql_arm WHEN 1 THEN (SELECT MIN(e) FROM T WHERE T.k = A.j1) ... ELSE A.C END
    // The values are the same: UNION ALL and the sorter give the key's value unchanged, e is a
    // column of T (nothing that depends on the moment it runs), and nothing before the select
    // list (the WHERE, the ORDER BY, also by the column's name in the select list) nor any
    // other item reads the column. The column's declared type stays that of the last part's
    // expression (a look-up has none), so the last part must look it up.

    // A look-up that a grouped join became: the node that reads the key of the row, the name
    // of the looked-up table in the look-up, the scope of the core whose row it is.
    struct TLookUp {
        TExpr* KeyRead = nullptr;
        std::string TableAlias;
        int ScopeId = 0;
        std::string Table;  // the looked-up table and the column of it that the key is
        std::string Key;
    };

    void LookUpAfterSorting(TSelectCore& core, const TSource& source, int scopeId, bool allRows) {
        if (FLookUps.empty()) {
            return;
        }
        TQuery& sorted = *core.From[0]->Derived;
        TSelectCore& sortedCore = sorted.Cores.front();
        if (sortedCore.From.size() != 1 || sortedCore.From[0]->Kind != TTableKind::TkDerived) {
            return;
        }
        TQuery& parts = *sortedCore.From[0]->Derived;
        if (!parts.With.empty() || !parts.OrderBy.empty() || parts.Limit || parts.Offset ||
            std::any_of(parts.Ops.begin(), parts.Ops.end(),
                        [](TCompoundOp op) { return op != TCompoundOp::CoUnionAll; })) {
            return;
        }
        const std::string& alias = source.Alias;
        const std::size_t width = source.Columns.size();
        for (const TColumnInfo& column : source.Columns) {
            if (column.Name.empty()) {
                return;
            }
        }
        struct TDeferred {
            std::size_t Part;
            std::size_t Item;
            std::size_t Column;
            std::size_t KeyColumn;
        };
        std::vector<TDeferred> deferred;
        std::vector<TOrigins> partOrigins;
        for (std::size_t p = 0; p < parts.Cores.size(); ++p) {
            TSelectCore& part = parts.Cores[p];
            const auto found = FCoreScopes.find(&part);
            if (found == FCoreScopes.end() || part.Distinct || part.Top || !part.GroupBy.empty() ||
                part.Having) {
                return;
            }
            const TCoreScope& partScope = found->second;
            // Where each column of the part comes from: a column of one of its sources (by
            // the source's name and the column's), or something else.
            TOrigins origins;
            std::vector<std::size_t> firstColumn;
            for (const TSelectItem& item : part.Items) {
                firstColumn.push_back(origins.size());
                const TExpr& value = *item.Expr;
                if (value.Kind == TExprKind::EkStar) {
                    for (const TSource& from : partScope.Sources) {
                        if (!value.Names.empty() && !EqualNoCase(from.Alias, value.Names.back())) {
                            continue;
                        }
                        if (!from.ColumnsKnown) {
                            return;
                        }
                        for (const TColumnInfo& column : from.Columns) {
                            origins.emplace_back(std::make_pair(from.Alias, column.Name));
                        }
                    }
                    continue;
                }
                const TResolution* resolution =
                    value.Kind == TExprKind::EkColumn ? Resolution(value) : nullptr;
                if (resolution && !resolution->OutputAlias && resolution->ScopeId == partScope.Id &&
                    !resolution->Alias.empty()) {
                    origins.emplace_back(std::make_pair(resolution->Alias, value.Names.back()));
                } else {
                    origins.emplace_back(std::nullopt);
                }
            }
            if (origins.size() != width) {
                return;
            }
            partOrigins.push_back(origins);
            for (std::size_t i = 0; i < part.Items.size(); ++i) {
                const auto lookUp = FLookUps.find(part.Items[i].Expr.get());
                if (lookUp == FLookUps.end() || lookUp->second.ScopeId != partScope.Id ||
                    !MovableLookUp(*part.Items[i].Expr, lookUp->second, alias)) {
                    continue;
                }
                const TExpr& key = *lookUp->second.KeyRead;
                for (std::size_t c = 0; c < origins.size(); ++c) {
                    if (origins[c] && EqualNoCase(origins[c]->first, key.Names[0]) &&
                        EqualNoCase(origins[c]->second, key.Names[1])) {
                        deferred.push_back({p, i, firstColumn[i], c});
                        break;
                    }
                }
            }
        }
        // A column of A has the declared type of its last part's expression (a field's kind
        // comes from it): a column that the last part does not look up keeps its look-ups.
        const std::size_t last = parts.Cores.size() - 1;
        std::vector<TDeferred> kept;
        for (const TDeferred& d : deferred) {
            if (std::any_of(deferred.begin(), deferred.end(), [&](const TDeferred& other) {
                    return other.Column == d.Column && other.Part == last;
                })) {
                kept.push_back(d);
            }
        }
        deferred = std::move(kept);
        if (deferred.empty()) {
            return;
        }
        auto isDeferred = [&](std::size_t column) {
            return std::any_of(deferred.begin(), deferred.end(),
                               [&](const TDeferred& d) { return d.Column == column; });
        };
        // Nothing but the statement's one A.* reads a deferred column, and the key columns are
        // not deferred themselves.
        bool safe = true;
        auto notDeferred = [&](TExpr& column) {
            const std::string& name = column.Names.back();
            std::optional<std::size_t> index;
            for (std::size_t c = 0; c < width; ++c) {
                if (EqualNoCase(source.Columns[c].Name, name)) {
                    index = c;
                }
            }
            if (!index || !isDeferred(*index)) {
                return;
            }
            const TResolution* resolution = Resolution(column);
            if (resolution) {
                // ORDER BY may name the column by the select list's name for it.
                safe = safe && !resolution->OutputAlias &&
                       !(resolution->ScopeId == scopeId && EqualNoCase(resolution->Alias, alias));
            } else {
                safe = safe && column.Names.size() >= 2 &&
                       !EqualNoCase(column.Names[column.Names.size() - 2], alias);
            }
        };
        std::size_t stars = 0;
        for (TSelectItem& item : core.Items) {
            if (item.Expr->Kind == TExprKind::EkStar) {
                ++stars;
            } else {
                ForEachColumnDeep(*item.Expr, notDeferred);
            }
        }
        if (sortedCore.Where) {
            ForEachColumnDeep(*sortedCore.Where, notDeferred);
        }
        for (TOrderItem& item : sorted.OrderBy) {
            ForEachColumnDeep(*item.Expr, notDeferred);
        }
        for (const TDeferred& d : deferred) {
            safe = safe && !isDeferred(d.KeyColumn);
        }
        if (!safe || stars != 1) {
            return;
        }

        // The part's number, where there are several parts.
        const bool numbered = parts.Cores.size() > 1;
        std::string tag = "tsql_arm";
        for (int n = 2; std::any_of(source.Columns.begin(), source.Columns.end(),
                                    [&](const TColumnInfo& c) { return EqualNoCase(c.Name, tag); });
             ++n) {
            tag = "tsql_arm" + std::to_string(n);
        }
        std::vector<std::pair<std::string, std::string>> keyTables;
        std::vector<TExprPtr> late(width);
        for (std::size_t column = 0; column < width; ++column) {
            const TValueType type = source.Columns[column].Type;
            const std::string& name = source.Columns[column].Name;
            TExprPtr choice;
            std::size_t partsDeferred = 0;
            for (const TDeferred& d : deferred) {
                if (d.Column != column) {
                    continue;
                }
                TSelectItem& item = parts.Cores[d.Part].Items[d.Item];
                const TPosition at = item.Expr->Position;
                TExprPtr lookUp = std::move(item.Expr);
                item.Expr = NewExpr(TExprKind::EkNull, at, TValueType::VtNull);
                const TLookUp& looked = FLookUps[lookUp.get()];
                looked.KeyRead->Names = {alias, source.Columns[d.KeyColumn].Name};
                if (std::none_of(keyTables.begin(), keyTables.end(), [&](const auto& known) {
                        return EqualNoCase(known.first, looked.Table) &&
                               EqualNoCase(known.second, looked.Key);
                    })) {
                    keyTables.emplace_back(looked.Table, looked.Key);
                }
                ++partsDeferred;
                if (!numbered) {
                    choice = std::move(lookUp);
                    continue;
                }
                if (!choice) {
                    choice = NewExpr(TExprKind::EkCase, at, type);
                    choice->HasOperand = true;
                    choice->Args.push_back(NewColumn({alias, tag}, TValueType::VtInteger, at));
                }
                choice->Args.push_back(NewInteger(static_cast<long long>(d.Part) + 1, at));
                choice->Args.push_back(std::move(lookUp));
            }
            if (choice && numbered && partsDeferred < parts.Cores.size()) {
                choice->HasElse = true;
                choice->Args.push_back(NewColumn({alias, name}, type, choice->Position));
            }
            late[column] = std::move(choice);
        }
        if (numbered) {
            for (std::size_t p = 0; p < parts.Cores.size(); ++p) {
                TSelectItem number;
                number.Expr = NewInteger(static_cast<long long>(p) + 1, parts.Cores[p].Position);
                number.Alias = tag;
                number.HasAlias = true;
                parts.Cores[p].Items.push_back(std::move(number));
            }
        }
        std::vector<TSelectItem> items;
        for (TSelectItem& item : core.Items) {
            if (item.Expr->Kind != TExprKind::EkStar) {
                items.push_back(std::move(item));
                continue;
            }
            const TPosition at = item.Expr->Position;
            for (std::size_t column = 0; column < width; ++column) {
                TSelectItem read;
                read.Expr = late[column] ? std::move(late[column])
                                         : NewColumn({alias, source.Columns[column].Name},
                                                     source.Columns[column].Type, at);
                read.Alias = source.Columns[column].Name;
                read.HasAlias = true;
                items.push_back(std::move(read));
            }
        }
        core.Items = std::move(items);
        const std::size_t keyColumn = deferred.front().KeyColumn;
        if (allRows && std::all_of(deferred.begin(), deferred.end(),
                                   [&](const TDeferred& d) { return d.KeyColumn == keyColumn; })) {
            NoteSplit(core, source, partOrigins, keyColumn, std::move(keyTables),
                      numbered ? tag : std::string());
        }
    }

    // Where each column of a part comes from: a column (by its source's name and its own) of one
    // of the part's sources, or something else.
    using TOrigins = std::vector<std::optional<std::pair<std::string, std::string>>>;

    // After the look-ups were put after the sort: whether the statement's rows may come in
    // pieces by ranges of the look-ups' key (see TSplitPoint). Any column would do for the
    // ranges (they part A's rows whatever the column); the key is the one whose ranges are
    // found by a search, in the parts' grouping and in the look-ups alike. The pieces are merged
    // by the ORDER BY, which must read columns that the select list gives as they are, with a
    // collation that the merge can apply: written in the term, or the declared one of the
    // table column that every part takes the column from.
    void NoteSplit(TSelectCore& outer, const TSource& source,
                   const std::vector<TOrigins>& partOrigins, std::size_t keyColumn,
                   std::vector<std::pair<std::string, std::string>> keyTables,
                   const std::string& partColumn) {
        TQuery& sorted = *outer.From[0]->Derived;
        TSelectCore& sortedCore = sorted.Cores.front();
        const TQuery& parts = *sortedCore.From[0]->Derived;
        const std::string& alias = source.Alias;
        const std::string& innerAlias = sortedCore.From[0]->Alias;
        if (!FCatalog || !EqualNoCase(innerAlias, alias) ||
            partOrigins.size() != parts.Cores.size()) {
            return;
        }
        TSplitPoint split;
        split.Sorted = &sortedCore;
        split.Outer = &outer;
        split.Alias = alias;
        split.Key = source.Columns[keyColumn].Name;
        split.PartColumn = partColumn;
        split.KeyTables = std::move(keyTables);
        for (const TOrderItem& item : sorted.OrderBy) {
            const TExpr* term = item.Expr.get();
            TSplitPoint::TOrderKey key;
            key.Descending = item.Descending;
            if (term->Kind == TExprKind::EkCollate) {
                key.Collation = runtime::AsciiUpperCase(term->Text);
                term = term->Args[0].get();
            }
            if (term->Kind != TExprKind::EkColumn) {
                return;
            }
            std::optional<std::size_t> column;
            for (std::size_t c = 0; c < source.Columns.size(); ++c) {
                if (EqualNoCase(source.Columns[c].Name, term->Names.back())) {
                    column = c;
                }
            }
            if (!column) {
                return;
            }
            const std::string& name = source.Columns[*column].Name;
            // The first item that gives the column as it is.
            std::optional<std::size_t> output;
            for (std::size_t i = 0; i < outer.Items.size() && !output; ++i) {
                const TExpr& value = *outer.Items[i].Expr;
                if (value.Kind == TExprKind::EkColumn && value.Names.size() == 2 &&
                    EqualNoCase(value.Names[0], alias) && EqualNoCase(value.Names[1], name)) {
                    output = i;
                }
            }
            if (!output) {
                return;
            }
            key.Column = *output;
            if (key.Collation.empty()) {
                for (std::size_t p = 0; p < parts.Cores.size(); ++p) {
                    const auto& origin = partOrigins[p][*column];
                    const TTableRef* table =
                        origin ? TableNamed(parts.Cores[p], origin->first) : nullptr;
                    const std::optional<std::string> declared =
                        table ? FCatalog->ColumnCollation(table->Names.back(), origin->second)
                              : std::nullopt;
                    if (!declared || (p > 0 && *declared != key.Collation)) {
                        return;
                    }
                    key.Collation = *declared;
                }
            }
            if (key.Collation != "BINARY" && key.Collation != "NOCASE" &&
                key.Collation != "RTRIM") {
                return;
            }
            split.Order.push_back(std::move(key));
        }
        FSplit = std::move(split);
    }

    // The table of the core's FROM (joins too) that the name stands for; null for anything
    // else (a derived table, a common table).
    const TTableRef* TableNamed(const TSelectCore& core, const std::string& name) const {
        const TTableRef* found = nullptr;
        const auto visit = [&](const auto& self, const TTableRef& table) -> void {
            if (table.Kind == TTableKind::TkJoin) {
                self(self, *table.Left);
                self(self, *table.Right);
                return;
            }
            const std::string& called = table.HasAlias        ? table.Alias
                                        : table.Names.empty() ? table.Alias
                                                              : table.Names.back();
            if (EqualNoCase(called, name)) {
                found = table.Kind == TTableKind::TkTable && !FindCommonTable(table.Names.back())
                            ? &table
                            : nullptr;
            }
        };
        for (const TTableRefPtr& table : core.From) {
            visit(visit, *table);
        }
        return found;
    }

    // A look-up of MIN or MAX of one column (with its collation), nothing that depends on when
    // it runs, whose table's name in it is not the sorted rows' name.
    static bool MovableLookUp(const TExpr& expr, const TLookUp& lookUp, const std::string& alias) {
        if (expr.Kind != TExprKind::EkSubquery || !expr.Query || expr.Query->Cores.size() != 1 ||
            !lookUp.KeyRead || lookUp.KeyRead->Names.size() != 2 ||
            EqualNoCase(lookUp.TableAlias, alias)) {
            return false;
        }
        const TSelectCore& one = expr.Query->Cores.front();
        if (one.Items.size() != 1) {
            return false;
        }
        const TExpr& aggregate = *one.Items[0].Expr;
        return aggregate.Kind == TExprKind::EkFunction && aggregate.Args.size() == 1 &&
               WithoutCollation(*aggregate.Args[0]).Kind == TExprKind::EkColumn;
    }

    // ORDER BY Name, where the select list's Name is the source's column Name itself (as * or
    // as that column, however often), names the same column in the derived table.
    bool AliasOfOwnColumn(const TSelectCore& core, const std::string& name, const TSource& source,
                          int scopeId) const {
        if (!FindColumn(source.Columns, name)) {
            return false;
        }
        for (const TSelectItem& item : core.Items) {
            if (item.Expr->Kind == TExprKind::EkStar || !item.HasAlias ||
                !EqualNoCase(item.Alias, name)) {
                continue;
            }
            const TExpr& value = *item.Expr;  // a COLLATE of its own would order otherwise
            const TResolution* resolution =
                value.Kind == TExprKind::EkColumn ? Resolution(value) : nullptr;
            if (!resolution || resolution->OutputAlias || resolution->ScopeId != scopeId ||
                !EqualNoCase(value.Names.back(), name)) {
                return false;
            }
        }
        return true;
    }

    // Every expression node, those of its sub-queries too.
    template <typename F>
    static void ForEachExprDeep(TExpr& expr, const F& visit) {
        visit(expr);
        for (TExprPtr& arg : expr.Args) {
            ForEachExprDeep(*arg, visit);
        }
        if (expr.Query) {
            ForEachExprDeep(*expr.Query, visit);
        }
    }

    template <typename F>
    static void ForEachExprDeep(TQuery& query, const F& visit) {
        auto visitExpr = [&](TExprPtr& expr) {
            if (expr) {
                ForEachExprDeep(*expr, visit);
            }
        };
        for (TCommonTable& table : query.With) {
            ForEachExprDeep(*table.Query, visit);
        }
        for (TSelectCore& core : query.Cores) {
            for (TSelectItem& item : core.Items) {
                visitExpr(item.Expr);
            }
            for (TTableRefPtr& table : core.From) {
                ForEachExprDeep(*table, visit);
            }
            visitExpr(core.Where);
            for (TExprPtr& group : core.GroupBy) {
                visitExpr(group);
            }
            visitExpr(core.Having);
            visitExpr(core.Top);
        }
        for (TOrderItem& item : query.OrderBy) {
            visitExpr(item.Expr);
        }
        visitExpr(query.Limit);
        visitExpr(query.Offset);
    }

    template <typename F>
    static void ForEachExprDeep(TTableRef& table, const F& visit) {
        if (table.Derived) {
            ForEachExprDeep(*table.Derived, visit);
        }
        for (TTableRef* side : {table.Left.get(), table.Right.get()}) {
            if (side) {
                ForEachExprDeep(*side, visit);
            }
        }
        for (TExpr* expr : {table.On.get(), table.Aggregate.get(), table.PivotColumn.get()}) {
            if (expr) {
                ForEachExprDeep(*expr, visit);
            }
        }
    }

    // Every column name of the expression (or query, or table), those of its sub-queries too.
    template <typename T, typename F>
    static void ForEachColumnDeep(T& node, const F& visit) {
        ForEachExprDeep(node, [&](TExpr& expr) {
            if (expr.Kind == TExprKind::EkColumn) {
                visit(expr);
            }
        });
    }

    // --- a grouped derived table joined by its key, read per row -----------------------------
    //
    // X LEFT JOIN (SELECT k AS K, MIN(e) AS C, ... FROM T GROUP BY k) AS o ON X.j = o.K, with o
    // read only as o.C in the select list, groups all of T (and SQLite keeps the groups in a
    // temporary table with an index of its own) to find at most one group for each row of X. The
    // join becomes, for each o.C, (SELECT MIN(e) FROM T WHERE T.k = X.j): the group whose key
    // equals X.j holds exactly the rows of T whose k equals X.j, as keys are whole numbers that
    // compare by value; without such a group both give NULL, as MIN and MAX of no rows are NULL,
    // and since keys of groups differ, the join added no row. It applies only where T has an
    // index that begins with k, so that each look-up is a search (it is correct without one).
    void LookUpGroupedJoins(TSelectCore& core, TScope& scope,
                            const std::vector<TOrderItem>* orderBy) {
        if (!FCatalog || !core.GroupBy.empty() || core.Having ||
            std::any_of(core.Items.begin(), core.Items.end(),
                        [](const TSelectItem& item) { return HasAggregate(*item.Expr); })) {
            return;
        }
        for (TTableRefPtr& table : core.From) {
            for (bool changed = true; changed;) {
                changed = LookUpGroupedJoin(table, core, scope, orderBy);
            }
        }
    }

    // The first join of the tree that can become look-ups, done; false when there is none.
    bool LookUpGroupedJoin(TTableRefPtr& table, TSelectCore& core, TScope& scope,
                           const std::vector<TOrderItem>* orderBy) {
        if (table->Kind != TTableKind::TkJoin) {
            return false;
        }
        if (table->Join == TJoinKind::JkLeft && table->Right->Kind == TTableKind::TkDerived &&
            TryLookUps(*table, core, scope, orderBy)) {
            TTableRefPtr left = std::move(table->Left);
            table = std::move(left);
            return true;
        }
        return LookUpGroupedJoin(table->Left, core, scope, orderBy) ||
               LookUpGroupedJoin(table->Right, core, scope, orderBy);
    }

    bool TryLookUps(TTableRef& join, TSelectCore& core, TScope& scope,
                    const std::vector<TOrderItem>* orderBy) {
        const std::string& groupsAlias = join.Right->Alias;
        TQuery& groups = *join.Right->Derived;
        if (!groups.With.empty() || groups.Cores.size() != 1 || !groups.OrderBy.empty() ||
            groups.Limit || groups.Offset || groupsAlias.empty()) {
            return false;
        }
        TSelectCore& grouped = groups.Cores.front();
        if (grouped.Distinct || grouped.Top || grouped.Having || grouped.Where ||
            grouped.GroupBy.size() != 1 || grouped.From.size() != 1 ||
            grouped.From[0]->Kind != TTableKind::TkTable ||
            FindCommonTable(grouped.From[0]->Names.back())) {
            return false;
        }
        const auto groupedScope = FCoreScopes.find(&grouped);
        if (groupedScope == FCoreScopes.end() || groupedScope->second.Sources.size() != 1) {
            return false;
        }
        const TTableRef& groupedTable = *grouped.From[0];
        const std::string tableAlias = groupedScope->second.Sources[0].Alias;
        const int groupedId = groupedScope->second.Id;
        // The key: a whole-number column of T.
        const TExpr& key = *grouped.GroupBy[0];
        const TResolution* keyResolution =
            key.Kind == TExprKind::EkColumn ? Resolution(key) : nullptr;
        if (!keyResolution || keyResolution->OutputAlias || keyResolution->ScopeId != groupedId ||
            key.Type != TValueType::VtInteger ||
            !FCatalog->IndexLeadsWith(groupedTable.Names.back(), key.Names.back())) {
            return false;
        }
        const std::string& keyName = key.Names.back();
        // The select list: the key, and MIN or MAX of T's columns.
        std::string keyAlias;
        std::vector<std::size_t> aggregates;
        for (std::size_t i = 0; i < grouped.Items.size(); ++i) {
            TSelectItem& item = grouped.Items[i];
            const TExpr& value = *item.Expr;
            if (!item.HasAlias || value.Kind == TExprKind::EkStar) {
                return false;
            }
            for (std::size_t j = 0; j < i; ++j) {
                if (EqualNoCase(grouped.Items[j].Alias, item.Alias)) {
                    return false;  // o.Name reads the first column of that name
                }
            }
            bool ownColumns = true;
            ForEachColumn(*item.Expr, [&](TExpr& column) {
                const TResolution* resolution = Resolution(column);
                ownColumns = ownColumns && resolution && !resolution->OutputAlias &&
                             resolution->ScopeId == groupedId;
            });
            if (!ownColumns || HasQuery(value)) {
                return false;
            }
            if (value.Kind == TExprKind::EkColumn && EqualNoCase(value.Names.back(), keyName)) {
                keyAlias = keyAlias.empty() ? item.Alias : keyAlias;
                continue;
            }
            if (value.Kind != TExprKind::EkFunction || value.UserFunction ||
                value.Names.size() != 1 || (value.Names[0] != "min" && value.Names[0] != "max") ||
                value.Args.size() != 1 || HasAggregate(*value.Args[0])) {
                return false;
            }
            aggregates.push_back(i);
        }
        if (keyAlias.empty() || aggregates.empty()) {
            return false;
        }
        // The ON: X.j = o.K, X another source of this core, j a whole number.
        if (!join.On || join.On->Kind != TExprKind::EkBinaryOp || join.On->Op != "=") {
            return false;
        }
        const TExpr* outerKey = nullptr;
        for (int side = 0; side < 2; ++side) {
            const TExpr& mine = *join.On->Args[static_cast<std::size_t>(side)];
            const TExpr& other = *join.On->Args[static_cast<std::size_t>(1 - side)];
            if (mine.Kind != TExprKind::EkColumn || other.Kind != TExprKind::EkColumn) {
                return false;
            }
            const TResolution* m = Resolution(mine);
            const TResolution* o = Resolution(other);
            if (m && o && !m->OutputAlias && !o->OutputAlias && m->ScopeId == scope.Id &&
                o->ScopeId == scope.Id && EqualNoCase(m->Alias, groupsAlias) &&
                EqualNoCase(mine.Names.back(), keyAlias) && !o->Alias.empty() &&
                !EqualNoCase(o->Alias, groupsAlias) && !EqualNoCase(o->Alias, tableAlias) &&
                other.Type == TValueType::VtInteger) {
                outerKey = &other;
            }
        }
        if (!outerKey) {
            return false;
        }
        // o is read only as o.C, a whole item of the select list, once for each C; every other
        // name of the core is known and is not o's.
        std::vector<std::pair<TSelectItem*, std::size_t>> reads;
        bool safe = true;
        auto notGroups = [&](TExpr& column) {
            const TResolution* resolution = Resolution(column);
            safe =
                safe && resolution &&
                (resolution->ScopeId != scope.Id || !EqualNoCase(resolution->Alias, groupsAlias));
        };
        for (TSelectItem& item : core.Items) {
            TExpr& value = *item.Expr;
            if (value.Kind == TExprKind::EkStar) {
                if (value.Names.empty() || EqualNoCase(value.Names.back(), groupsAlias)) {
                    return false;
                }
                continue;
            }
            const TResolution* resolution =
                value.Kind == TExprKind::EkColumn ? Resolution(value) : nullptr;
            if (resolution && !resolution->OutputAlias && resolution->ScopeId == scope.Id &&
                EqualNoCase(resolution->Alias, groupsAlias)) {
                std::optional<std::size_t> read;
                for (std::size_t i : aggregates) {
                    if (EqualNoCase(grouped.Items[i].Alias, value.Names.back())) {
                        read = read ? read : i;
                    }
                }
                if (!read || std::any_of(reads.begin(), reads.end(),
                                         [&](const auto& r) { return r.second == *read; })) {
                    return false;
                }
                reads.emplace_back(&item, *read);
                continue;
            }
            ForEachColumnDeep(value, notGroups);
        }
        if (core.Where) {
            ForEachColumnDeep(*core.Where, notGroups);
        }
        for (TTableRefPtr& table : core.From) {
            ForEachOn(*table, &join, [&](TExpr& on) { ForEachColumnDeep(on, notGroups); });
        }
        if (orderBy) {
            for (const TOrderItem& item : *orderBy) {
                ForEachColumnDeep(*item.Expr, notGroups);
            }
        }
        if (!safe || reads.empty()) {
            return false;
        }
        for (auto& [item, index] : reads) {
            const TPosition at = item->Expr->Position;
            TExprPtr aggregate = std::move(grouped.Items[index].Expr);
            const TValueType type = aggregate->Type;
            auto lookUp = std::make_unique<TQuery>();
            lookUp->Position = at;
            TSelectCore one;
            one.Position = at;
            TSelectItem value;
            value.Expr = std::move(aggregate);
            one.Items.push_back(std::move(value));
            auto from = std::make_unique<TTableRef>();
            from->Kind = TTableKind::TkTable;
            from->Position = groupedTable.Position;
            from->Names = groupedTable.Names;
            from->Alias = groupedTable.Alias;
            from->HasAlias = groupedTable.HasAlias;
            one.From.push_back(std::move(from));
            one.Where = NewBinary("=", NewColumn({tableAlias, keyName}, TValueType::VtInteger, at),
                                  NewColumn({Resolution(*outerKey)->Alias, outerKey->Names.back()},
                                            TValueType::VtInteger, at),
                                  TValueType::VtInteger);
            TExpr* outerKeyRead = one.Where->Args[1].get();
            lookUp->Cores.push_back(std::move(one));
            auto subquery = NewExpr(TExprKind::EkSubquery, at, type);
            subquery->Query = std::move(lookUp);
            FLookUps[subquery.get()] = {outerKeyRead, tableAlias, scope.Id,
                                        groupedTable.Names.back(), keyName};
            item->Expr = std::move(subquery);
        }
        scope.Sources.erase(std::remove_if(scope.Sources.begin(), scope.Sources.end(),
                                           [&](const TSource& source) {
                                               return EqualNoCase(source.Alias, groupsAlias);
                                           }),
                            scope.Sources.end());
        return true;
    }

    // The ON of every join of the tree but the one left out.
    template <typename F>
    static void ForEachOn(TTableRef& table, const TTableRef* skip, const F& visit) {
        if (table.Kind != TTableKind::TkJoin) {
            return;
        }
        if (&table != skip && table.On) {
            visit(*table.On);
        }
        ForEachOn(*table.Left, skip, visit);
        ForEachOn(*table.Right, skip, visit);
    }

    // --- FROM ---------------------------------------------------------------------------------

    void Table(TTableRefPtr& table, TScope& scope) {
        switch (table->Kind) {
            case TTableKind::TkTable: {
                // Any schema and any database name map onto the one SQLite database.
                const std::string name = table->Names.back();
                table->Names = {name};
                TSource source;
                source.Alias = table->HasAlias ? table->Alias : name;
                if (const TSource* common = FindCommonTable(name)) {
                    source.Columns = common->Columns;
                    source.ColumnsKnown = common->ColumnsKnown;
                } else if (FCatalog) {
                    auto columns = FCatalog->TableColumns(name);
                    if (!columns) {
                        Fail("unknown table or view " + name, table->Position);
                    }
                    source.Columns = std::move(*columns);
                    source.ColumnsKnown = true;
                }
                scope.Sources.push_back(std::move(source));
                return;
            }
            case TTableKind::TkDerived: {
                TColumns columns = Query(*table->Derived, scope.Outer, /*nested=*/true);
                TSource source;
                source.Alias = table->Alias;
                source.Columns = std::move(columns.Columns);
                source.ColumnsKnown = columns.Known;
                scope.Sources.push_back(std::move(source));
                return;
            }
            case TTableKind::TkJoin:
                Table(table->Left, scope);
                Table(table->Right, scope);
                if (table->On) {
                    Expr(table->On, scope);
                }
                return;
            case TTableKind::TkPivot:
                Pivot(table, scope);
                return;
        }
    }

    // PIVOT (AGG(v) FOR p IN ([x], [y])) AS t over source s becomes
    // (SELECT g..., AGG(CASE WHEN p = x THEN v END) AS "x", ... FROM s GROUP BY g...) AS t,
    // where g are the columns of s other than p and v.
    void Pivot(TTableRefPtr& table, TScope& scope) {
        TTableRef& pivot = *table;
        if (pivot.Left->Kind == TTableKind::TkJoin) {
            Fail("PIVOT over a join", pivot.Position, "pivot a derived table instead");
        }
        TScope sourceScope;
        sourceScope.Outer = scope.Outer;
        Table(pivot.Left, sourceScope);
        const TSource& source = sourceScope.Sources.back();
        if (!source.ColumnsKnown) {
            Fail("PIVOT over a source whose columns are not known", pivot.Position);
        }
        TExpr& aggregate = *pivot.Aggregate;
        const std::string aggregateName = runtime::AsciiUpperCase(aggregate.Names.back());
        if (aggregate.Names.size() != 1 ||
            (aggregateName != "SUM" && aggregateName != "COUNT" && aggregateName != "MIN" &&
             aggregateName != "MAX" && aggregateName != "AVG" && aggregateName != "COUNT_BIG")) {
            Fail("PIVOT with the aggregate " + aggregate.Names.back(), aggregate.Position);
        }
        if (aggregate.Distinct) {
            Fail("PIVOT with a DISTINCT aggregate", aggregate.Position);
        }
        const std::string valueName = aggregate.Args[0]->Names.back();
        const std::string pivotName = pivot.PivotColumn->Names.back();
        const TColumnInfo* value = FindColumn(source.Columns, valueName);
        const TColumnInfo* pivotColumn = FindColumn(source.Columns, pivotName);
        if (!value) {
            Fail("unknown column " + valueName, aggregate.Args[0]->Position,
                 "not a column of the PIVOT source");
        }
        if (!pivotColumn) {
            Fail("unknown column " + pivotName, pivot.PivotColumn->Position,
                 "not a column of the PIVOT source");
        }
        if (FCheaperForms && OneLevelPivot(table, source, aggregateName, scope)) {
            return;
        }
        const std::string& alias = source.Alias;
        auto query = std::make_unique<TQuery>();
        query->Position = pivot.Position;
        TSelectCore core;
        core.Position = pivot.Position;
        TColumns output;
        for (const TColumnInfo& column : source.Columns) {
            if (EqualNoCase(column.Name, valueName) || EqualNoCase(column.Name, pivotName)) {
                continue;
            }
            TSelectItem item;
            item.Expr = NewColumn({alias, column.Name}, column.Type, pivot.Position);
            item.Alias = column.Name;
            item.HasAlias = true;
            core.Items.push_back(std::move(item));
            TExprPtr group = NewColumn({alias, column.Name}, column.Type, pivot.Position);
            if (!IsNumeric(column.Type)) {
                AddNoCase(group);
            }
            core.GroupBy.push_back(std::move(group));
            output.Columns.push_back(column);
        }
        const bool isCount = aggregateName == "COUNT" || aggregateName == "COUNT_BIG";
        TValueType cellType = isCount ? TValueType::VtInteger : value->Type;
        if (aggregateName == "AVG" && value->Type != TValueType::VtInteger) {
            cellType = IsNumeric(value->Type) ? TValueType::VtNumber : TValueType::VtUnknown;
        }
        for (const auto& [valueText, valuePosition] : pivot.PivotValues) {
            if (FindColumn(output.Columns, valueText)) {
                Fail("PIVOT value " + valueText, valuePosition,
                     "the name is already a column of the result");
            }
            auto when = NewExpr(TExprKind::EkCase, valuePosition, value->Type);
            const TPosition at = valuePosition;
            when->Args.push_back(PivotMatch(
                [&] {
                    return NewColumn({alias, pivotColumn->Name}, pivotColumn->Type, at);
                },
                pivotColumn->Type, valueText, at));
            when->Args.push_back(NewColumn({alias, value->Name}, value->Type, valuePosition));
            TExprPtr argument = std::move(when);
            if ((aggregateName == "MIN" || aggregateName == "MAX") && !IsNumeric(value->Type)) {
                AddNoCase(argument);
            }
            TExprPtr cell = NewCall(isCount ? "count" : Lower(aggregateName),
                                    Args(std::move(argument)), cellType, valuePosition);
            if (aggregateName == "AVG" && value->Type == TValueType::VtInteger) {
                cell = IntegerAverage(std::move(cell));
            }
            TSelectItem item;
            item.Expr = std::move(cell);
            item.Alias = valueText;
            item.HasAlias = true;
            core.Items.push_back(std::move(item));
            output.Columns.push_back({valueText, cellType});
        }
        core.From.push_back(std::move(pivot.Left));
        query->Cores.push_back(std::move(core));

        auto derived = std::make_unique<TTableRef>();
        derived->Kind = TTableKind::TkDerived;
        derived->Position = pivot.Position;
        derived->Alias = pivot.Alias;
        derived->HasAlias = true;
        derived->Derived = std::move(query);
        table = std::move(derived);

        TSource result;
        result.Alias = table->Alias;
        result.Columns = std::move(output.Columns);
        result.ColumnsKnown = true;
        scope.Sources.push_back(std::move(result));
    }

    // --- a PIVOT of counts per group, counted in one grouping --------------------------------
    //
    // PIVOT (SUM(c) FOR P IN ([v]...)) over (SELECT K..., P, COUNT(x) AS c FROM F WHERE w
    // GROUP BY K..., P) groups twice: the derived table by K and P, then its rows by K, and
    // SQLite sorts the second grouping in a temporary b-tree before the first row comes. One
    // grouping of F by K gives the same rows:
    //   SELECT K..., SUM(CASE WHEN P = v THEN (x IS NOT NULL) END) AS "v"... FROM F WHERE w
    //   GROUP BY K...
    // For a key and a value v, the two groupings give NULL where no row of the key has P = v
    // and otherwise the sum of count(x) over the groups with P = v, which is the number of those
    // rows whose x is not NULL: exactly the one grouping's sum (THEN 1 for COUNT(*)). A key has
    // a row in both iff a row of F with that key passes w. MIN over MIN and MAX over MAX are the
    // same argument, the extreme of y over those rows. It holds where every group of the
    // derived table has one value of K and of P: the keys are whole columns of F that compare
    // exactly (numbers: text keys group without case, so which spelling shows would depend on
    // the grouping), P is a column of F (its match with v ignores case where P groups so) or an
    // expression of grouped number columns without functions or sub-queries, and the grouping
    // is exactly K and the columns of P. Anything else keeps the two groupings.
    bool OneLevelPivot(TTableRefPtr& table, const TSource& source, const std::string& aggregate,
                       TScope& scope) {
        TTableRef& pivot = *table;
        if (pivot.Left->Kind != TTableKind::TkDerived) {
            return false;
        }
        TQuery& groups = *pivot.Left->Derived;
        if (!groups.With.empty() || groups.Cores.size() != 1 || !groups.OrderBy.empty() ||
            groups.Limit || groups.Offset) {
            return false;
        }
        TSelectCore& core = groups.Cores.front();
        if (core.Distinct || core.Top || core.Having || core.GroupBy.empty() ||
            core.Items.size() != source.Columns.size()) {
            return false;
        }
        const auto found = FCoreScopes.find(&core);
        if (found == FCoreScopes.end()) {
            return false;
        }
        const int scopeId = found->second.Id;
        // A column of this grouping's own FROM, as (source alias, name).
        auto ownColumn =
            [&](const TExpr& column) -> std::optional<std::pair<std::string, std::string>> {
            if (column.Kind != TExprKind::EkColumn) {
                return std::nullopt;
            }
            const TResolution* resolution = Resolution(column);
            if (!resolution || resolution->OutputAlias || resolution->ScopeId != scopeId ||
                resolution->Alias.empty()) {
                return std::nullopt;
            }
            return std::make_pair(Lower(resolution->Alias), Lower(column.Names.back()));
        };
        using TName = std::pair<std::string, std::string>;
        auto contains = [](const std::vector<TName>& names, const TName& name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        std::vector<TName> grouped;
        for (const TExprPtr& term : core.GroupBy) {
            const auto name = ownColumn(WithoutCollation(*term));
            if (!name) {
                return false;
            }
            grouped.push_back(*name);
        }

        // The items: the keys, the pivot column and the counted (or extreme) value, by the
        // names of the derived table's columns, which must be distinct.
        std::optional<std::size_t> pivotIndex;
        std::optional<std::size_t> valueIndex;
        const std::string pivotName = pivot.PivotColumn->Names.back();
        const std::string valueName = pivot.Aggregate->Args[0]->Names.back();
        for (std::size_t i = 0; i < core.Items.size(); ++i) {
            const std::string& name = source.Columns[i].Name;
            if (name.empty() || core.Items[i].Expr->Kind == TExprKind::EkStar) {
                return false;
            }
            for (std::size_t j = 0; j < i; ++j) {
                if (EqualNoCase(source.Columns[j].Name, name)) {
                    return false;
                }
            }
            if (EqualNoCase(name, pivotName)) {
                pivotIndex = i;
            } else if (EqualNoCase(name, valueName)) {
                valueIndex = i;
            }
        }
        if (!pivotIndex || !valueIndex) {
            return false;
        }

        // The value: COUNT(x) or COUNT(*) under SUM, MIN(y) under MIN, MAX(y) under MAX, with x
        // and y columns of the FROM (y a number: ties of text that differ in case would show
        // one spelling or the other).
        const TExpr& inner = *core.Items[*valueIndex].Expr;
        if (inner.Kind != TExprKind::EkFunction || inner.UserFunction || inner.Distinct ||
            inner.Names.size() != 1 || inner.Args.size() != 1) {
            return false;
        }
        const std::string& innerName = inner.Names[0];
        const TExpr& argument = *inner.Args[0];
        const bool countsRows = argument.Kind == TExprKind::EkStar;
        if (!countsRows && !ownColumn(argument)) {
            return false;
        }
        if (aggregate == "SUM") {
            if (innerName != "count") {
                return false;
            }
        } else if ((aggregate == "MIN" && innerName == "min") ||
                   (aggregate == "MAX" && innerName == "max")) {
            if (countsRows || !IsNumeric(argument.Type)) {
                return false;
            }
        } else {
            return false;
        }

        // The pivot column and the keys.
        const TExpr& pivotValue = *core.Items[*pivotIndex].Expr;
        std::vector<TName> pivotReads;
        if (const auto name = ownColumn(pivotValue)) {
            pivotReads.push_back(*name);
        } else {
            bool exact = true;
            ForEachColumnOf(pivotValue, [&](const TExpr& column) {
                const auto name = ownColumn(column);
                exact = exact && name && IsNumeric(column.Type) && contains(grouped, *name);
                if (name) {
                    pivotReads.push_back(*name);
                }
            });
            if (!exact || pivotReads.empty() || !PlainPivotExpression(pivotValue)) {
                return false;
            }
        }
        for (std::size_t i = 0; i < pivot.PivotValues.size(); ++i) {
            for (std::size_t j = 0; j < i; ++j) {
                if (EqualNoCase(pivot.PivotValues[i].first, pivot.PivotValues[j].first)) {
                    return false;  // refused as the two groupings refuse it
                }
            }
        }
        std::vector<TName> keys;
        for (std::size_t i = 0; i < core.Items.size(); ++i) {
            if (i == *pivotIndex || i == *valueIndex) {
                continue;
            }
            const TExpr& key = *core.Items[i].Expr;
            const auto name = ownColumn(key);
            if (!name || !IsNumeric(key.Type)) {
                return false;
            }
            for (const auto& [valueText, valuePosition] : pivot.PivotValues) {
                if (EqualNoCase(source.Columns[i].Name, valueText)) {
                    return false;  // refused as the two groupings refuse it
                }
            }
            keys.push_back(*name);
        }
        for (const TName& name : grouped) {
            if (!contains(keys, name) && !contains(pivotReads, name)) {
                return false;
            }
        }
        for (const std::vector<TName>* needed : {&keys, &pivotReads}) {
            for (const TName& name : *needed) {
                if (!contains(grouped, name)) {
                    return false;
                }
            }
        }

        // The one grouping: the keys in their place, a cell for each value, grouped by K.
        const TColumnInfo& pivotColumn = source.Columns[*pivotIndex];
        const TValueType cellType = source.Columns[*valueIndex].Type;
        std::vector<TSelectItem> items;
        TSource result;
        result.Alias = pivot.Alias;
        result.ColumnsKnown = true;
        for (std::size_t i = 0; i < core.Items.size(); ++i) {
            if (i != *pivotIndex && i != *valueIndex) {
                items.push_back(std::move(core.Items[i]));
                result.Columns.push_back(source.Columns[i]);
            }
        }
        for (const auto& [valueText, valuePosition] : pivot.PivotValues) {
            const TPosition at = valuePosition;
            TExprPtr then;
            if (countsRows) {
                then = NewInteger(1, at);
            } else if (innerName == "count") {
                then = NewExpr(TExprKind::EkIsNull, at, TValueType::VtInteger);
                then->Negated = true;
                then->Args.push_back(CloneExpr(argument));
            } else {
                then = CloneExpr(argument);
            }
            auto when = NewExpr(TExprKind::EkCase, at, then->Type);
            when->Args.push_back(
                PivotMatch([&] { return CloneExpr(pivotValue); }, pivotColumn.Type, valueText, at));
            when->Args.push_back(std::move(then));
            TSelectItem item;
            item.Expr = NewCall(Lower(aggregate), Args(std::move(when)), cellType, at);
            item.Alias = valueText;
            item.HasAlias = true;
            items.push_back(std::move(item));
            result.Columns.push_back({valueText, cellType});
        }
        core.Items = std::move(items);
        std::vector<TExprPtr> keyGroups;
        for (std::size_t i = 0; i < core.GroupBy.size(); ++i) {
            if (contains(keys, grouped[i])) {
                keyGroups.push_back(std::move(core.GroupBy[i]));
            }
        }
        core.GroupBy = std::move(keyGroups);

        // The derived table keeps its query object, so that what is known of its core stays.
        auto derived = std::make_unique<TTableRef>();
        derived->Kind = TTableKind::TkDerived;
        derived->Position = pivot.Position;
        derived->Alias = pivot.Alias;
        derived->HasAlias = true;
        derived->Derived = std::move(pivot.Left->Derived);
        table = std::move(derived);
        scope.Sources.push_back(std::move(result));
        return true;
    }

    template <typename F>
    static void ForEachColumnOf(const TExpr& expr, const F& visit) {
        if (expr.Kind == TExprKind::EkColumn) {
            visit(expr);
            return;
        }
        for (const TExprPtr& arg : expr.Args) {
            ForEachColumnOf(*arg, visit);
        }
    }

    // An expression that gives one value for one set of the columns it reads: operators,
    // CASE, CAST, comparisons and literals, without functions (a clock's would change) and
    // without sub-queries.
    static bool PlainPivotExpression(const TExpr& expr) {
        switch (expr.Kind) {
            case TExprKind::EkFunction:
            case TExprKind::EkStar:
            case TExprKind::EkSubquery:
            case TExprKind::EkExists:
                return false;
            default:
                break;
        }
        return !expr.Query &&
               std::all_of(expr.Args.begin(), expr.Args.end(),
                           [](const TExprPtr& arg) { return PlainPivotExpression(*arg); });
    }

    // A copy of a rewritten expression without sub-queries; its column names resolve as the
    // original's do.
    TExprPtr CloneExpr(const TExpr& expr) {
        auto copy = NewExpr(expr.Kind, expr.Position, expr.Type);
        copy->Text = expr.Text;
        copy->Op = expr.Op;
        copy->Names = expr.Names;
        copy->CastType = expr.CastType;
        copy->Convert = expr.Convert;
        copy->Distinct = expr.Distinct;
        copy->Negated = expr.Negated;
        copy->HasOperand = expr.HasOperand;
        copy->HasElse = expr.HasElse;
        copy->SpaceBeforeParen = expr.SpaceBeforeParen;
        copy->UserFunction = expr.UserFunction;
        for (const TExprPtr& arg : expr.Args) {
            copy->Args.push_back(CloneExpr(*arg));
        }
        if (const auto found = FResolved.find(&expr); found != FResolved.end()) {
            FResolved[copy.get()] = found->second;
        }
        return copy;
    }

    // The IN values of a PIVOT are names; SQL Server converts them to the pivot column's type.
    // columnRef gives a new node of the pivot column each time it is called.
    template <typename F>
    TExprPtr PivotMatch(const F& columnRef, TValueType type, const std::string& valueText,
                        TPosition at) {
        const std::optional<TExprPtr> number = NumberFromName(valueText, at);
        if (IsNumeric(type)) {
            if (!number) {
                Fail("PIVOT value " + valueText, at,
                     "cannot be converted to the pivot column's numeric type");
            }
            return NewBinary("=", columnRef(), CloneLiteral(**number), TValueType::VtInteger);
        }
        TExprPtr left = columnRef();
        AddNoCase(left);
        TExprPtr asText =
            NewBinary("=", std::move(left), NewString(valueText, at), TValueType::VtInteger);
        if (type == TValueType::VtText || !number) {
            return asText;
        }
        // Type not known until run time: compare as a number when the value is one.
        auto choice = NewExpr(TExprKind::EkCase, at, TValueType::VtInteger);
        auto isNumber = NewExpr(TExprKind::EkIn, at, TValueType::VtInteger);
        isNumber->Args.push_back(NewCall("typeof", Args(columnRef()), TValueType::VtText, at));
        isNumber->Args.push_back(NewString("integer", at));
        isNumber->Args.push_back(NewString("real", at));
        choice->Args.push_back(std::move(isNumber));
        choice->Args.push_back(
            NewBinary("=", columnRef(), CloneLiteral(**number), TValueType::VtInteger));
        choice->HasElse = true;
        choice->Args.push_back(std::move(asText));
        return choice;
    }

    static std::optional<TExprPtr> NumberFromName(const std::string& text, TPosition at) {
        if (text.empty()) {
            return std::nullopt;
        }
        std::size_t i = 0;
        const bool negative = text[0] == '-';
        if (negative || text[0] == '+') {
            i = 1;
        }
        bool digits = false;
        bool point = false;
        for (; i < text.size(); ++i) {
            if (std::isdigit(static_cast<unsigned char>(text[i]))) {
                digits = true;
            } else if (text[i] == '.' && !point) {
                point = true;
            } else {
                return std::nullopt;
            }
        }
        if (!digits) {
            return std::nullopt;
        }
        std::string body = text.substr(negative || text[0] == '+' ? 1 : 0);
        TExprPtr literal =
            NewExpr(point || body.size() > 18 ? TExprKind::EkDecimal : TExprKind::EkInteger, at,
                    point ? TValueType::VtNumber : TValueType::VtInteger);
        literal->Text = body;
        if (negative) {
            auto minus = NewExpr(TExprKind::EkUnary, at, literal->Type);
            minus->Op = "-";
            minus->Args.push_back(std::move(literal));
            return minus;
        }
        return literal;
    }

    static TExprPtr CloneLiteral(const TExpr& literal) {
        auto copy = NewExpr(literal.Kind, literal.Position, literal.Type);
        copy->Text = literal.Text;
        copy->Op = literal.Op;
        for (const TExprPtr& arg : literal.Args) {
            copy->Args.push_back(CloneLiteral(*arg));
        }
        return copy;
    }

    static std::string Lower(std::string_view text) {
        std::string result(text);
        for (char& c : result) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        return result;
    }

    // SQL Server's AVG of integers is an integer, cut toward zero.
    static TExprPtr IntegerAverage(TExprPtr average) {
        auto cast = NewExpr(TExprKind::EkCast, average->Position, TValueType::VtInteger);
        cast->CastType.Name = "INTEGER";
        cast->Args.push_back(std::move(average));
        return cast;
    }

    // --- names --------------------------------------------------------------------------------

    void Column(TExpr& column, const TScope& scope) {
        const std::string name = column.Names.back();
        std::optional<std::string> qualifier;
        if (column.Names.size() >= 2) {
            qualifier = column.Names[column.Names.size() - 2];
            column.Names = {*qualifier, name};
        } else {
            column.Names = {name};
        }
        column.Type = TValueType::VtUnknown;
        for (const TScope* s = &scope; s; s = s->Outer) {
            if (!qualifier && s->OutputAliases) {
                if (const TColumnInfo* alias = FindColumn(s->OutputAliases->Columns, name)) {
                    column.Type = alias->Type;
                    FResolved[&column] = {name, s->Id, {}, true};
                    return;
                }
            }
            bool unknownSource = false;
            for (const TSource& source : s->Sources) {
                if (qualifier && !EqualNoCase(source.Alias, *qualifier)) {
                    continue;
                }
                if (!source.ColumnsKnown) {
                    unknownSource = true;
                    if (qualifier) {
                        return;
                    }
                    continue;
                }
                if (const TColumnInfo* found = FindColumn(source.Columns, name)) {
                    column.Type = found->Type;
                    FResolved[&column] = {name, s->Id, source.Alias, false};
                    return;
                }
                if (qualifier) {
                    return;  // SQLite reports the missing column itself
                }
            }
            if (unknownSource) {
                return;
            }
        }
    }

    // --- expressions --------------------------------------------------------------------------

    void Expr(TExprPtr& expr, const TScope& scope) {
        TExpr& e = *expr;
        switch (e.Kind) {
            case TExprKind::EkNull:
                e.Type = TValueType::VtNull;
                return;
            case TExprKind::EkInteger:
                e.Type = e.Text.size() > 18 ? TValueType::VtNumber : TValueType::VtInteger;
                return;
            case TExprKind::EkDecimal:
            case TExprKind::EkFloat:
                e.Type = TValueType::VtNumber;
                return;
            case TExprKind::EkString:
                e.Type = TValueType::VtText;
                return;
            case TExprKind::EkBinary:
                e.Type = TValueType::VtBlob;
                return;
            case TExprKind::EkColumn:
                Column(e, scope);
                return;
            case TExprKind::EkStar:
                Fail("syntax error", e.Position,
                     "'*' is allowed only in a select list or COUNT(*)");
            case TExprKind::EkUnary:
                Expr(e.Args[0], scope);
                if (e.Op == "NOT") {
                    e.Type = TValueType::VtInteger;
                } else if (e.Op == "~") {
                    e.Type = TValueType::VtInteger;
                } else {
                    e.Type = IsNumeric(e.Args[0]->Type) ? e.Args[0]->Type : TValueType::VtUnknown;
                }
                return;
            case TExprKind::EkBinaryOp:
                Binary(expr, scope);
                return;
            case TExprKind::EkFunction:
                Function(expr, scope);
                return;
            case TExprKind::EkCase:
                Case(e, scope);
                return;
            case TExprKind::EkCast:
                Cast(expr, scope);
                return;
            case TExprKind::EkSubquery: {
                TColumns columns = Query(*e.Query, &scope, /*nested=*/true);
                if (columns.Known && columns.Columns.size() != 1) {
                    Fail("sub-query with more than one column", e.Position,
                         "a sub-query used as a value selects one column");
                }
                if (FCheaperForms) {
                    FirstRowOnly(e.Query);
                }
                e.Type = columns.Known ? columns.Columns[0].Type : TValueType::VtUnknown;
                return;
            }
            case TExprKind::EkExists:
                Query(*e.Query, &scope, /*nested=*/true);
                e.Type = TValueType::VtInteger;
                return;
            case TExprKind::EkIn: {
                for (TExprPtr& arg : e.Args) {
                    Expr(arg, scope);
                }
                TValueType listType = TValueType::VtNull;
                if (e.Query) {
                    TColumns columns = Query(*e.Query, &scope, /*nested=*/true);
                    if (columns.Known && columns.Columns.size() != 1) {
                        Fail("sub-query with more than one column", e.Position,
                             "IN (SELECT ...) selects one column");
                    }
                    listType = columns.Known ? columns.Columns[0].Type : TValueType::VtUnknown;
                } else {
                    for (std::size_t i = 1; i < e.Args.size(); ++i) {
                        listType = MergeTypes(listType, e.Args[i]->Type);
                    }
                }
                if (NeedsNoCase(e.Args[0]->Type, listType)) {
                    AddNoCase(e.Args[0]);
                }
                e.Type = TValueType::VtInteger;
                return;
            }
            case TExprKind::EkBetween:
                for (TExprPtr& arg : e.Args) {
                    Expr(arg, scope);
                }
                if (NeedsNoCase(e.Args[0]->Type, MergeTypes(e.Args[1]->Type, e.Args[2]->Type))) {
                    AddNoCase(e.Args[0]);
                }
                e.Type = TValueType::VtInteger;
                return;
            case TExprKind::EkLike:
                Like(expr, scope);
                return;
            case TExprKind::EkIsNull:
                Expr(e.Args[0], scope);
                e.Type = TValueType::VtInteger;
                return;
            case TExprKind::EkCollate: {
                Expr(e.Args[0], scope);
                const std::string name = runtime::AsciiUpperCase(e.Text);
                if (name.find("_BIN") != std::string::npos ||
                    name.find("_CS") != std::string::npos) {
                    e.Text = "BINARY";
                } else if (name.find("_CI") != std::string::npos) {
                    e.Text = "NOCASE";
                } else {
                    Fail("COLLATE " + e.Text, e.Position);
                }
                e.Type = e.Args[0]->Type;
                return;
            }
            case TExprKind::EkParameter:
                return;  // made after rewriting, never met here
        }
    }

    void Binary(TExprPtr& expr, const TScope& scope) {
        TExpr& e = *expr;
        Expr(e.Args[0], scope);
        Expr(e.Args[1], scope);
        const TValueType left = e.Args[0]->Type;
        const TValueType right = e.Args[1]->Type;
        const std::string& op = e.Op;
        if (op == "AND" || op == "OR") {
            e.Type = TValueType::VtInteger;
            return;
        }
        if (op == "=" || op == "<>" || op == "<" || op == ">" || op == "<=" || op == ">=") {
            if (NeedsNoCase(left, right)) {
                AddNoCase(e.Args[0]);
            }
            e.Type = TValueType::VtInteger;
            return;
        }
        if (op == "^") {
            Fail("operator ^ (exclusive or)", e.Position);
        }
        if (op == "&" || op == "|") {
            e.Type = TValueType::VtInteger;
            return;
        }
        if (op == "+") {
            Plus(expr);
            return;
        }
        // - * / %
        if (left == TValueType::VtDateTime || right == TValueType::VtDateTime) {
            Fail("arithmetic on a date-time value", e.Position, "use DATEADD or DATEDIFF");
        }
        if (left == TValueType::VtInteger && right == TValueType::VtInteger) {
            e.Type = TValueType::VtInteger;
        } else if ((IsNumeric(left) || left == TValueType::VtNull) &&
                   (IsNumeric(right) || right == TValueType::VtNull)) {
            e.Type = MergeTypes(left, right);
            if (e.Type == TValueType::VtNull) {
                e.Type = TValueType::VtInteger;
            }
        } else {
            e.Type = TValueType::VtUnknown;
        }
        if (op == "/" || op == "%") {
            // SQLite divides by zero to NULL; SQL Server fails the query.
            const TExpr& divisor = *e.Args[1];
            const bool nonZeroLiteral =
                (divisor.Kind == TExprKind::EkInteger || divisor.Kind == TExprKind::EkDecimal ||
                 divisor.Kind == TExprKind::EkFloat) &&
                divisor.Text.find_first_not_of("0.e+-") != std::string::npos;
            if (!nonZeroLiteral) {
                const TValueType type = e.Args[1]->Type;
                e.Args[1] =
                    NewCall(runtime_names::kDivisor, Args(std::move(e.Args[1])), type, e.Position);
            }
        }
    }

    // "+" by data type precedence: two texts join, numbers add, and a number with a text adds
    // after converting the text. Where a side's type is not known, the runtime decides.
    void Plus(TExprPtr& expr) {
        TExpr& e = *expr;
        const TValueType left = e.Args[0]->Type;
        const TValueType right = e.Args[1]->Type;
        if (left == TValueType::VtDateTime || right == TValueType::VtDateTime) {
            Fail("+ on a date-time value", e.Position, "use DATEADD");
        }
        if (left == TValueType::VtBlob || right == TValueType::VtBlob) {
            Fail("+ on binary values", e.Position);
        }
        const bool leftNull = left == TValueType::VtNull;
        const bool rightNull = right == TValueType::VtNull;
        if ((left == TValueType::VtText || leftNull) &&
            (right == TValueType::VtText || rightNull) && !(leftNull && rightNull)) {
            e.Op = "||";
            e.Type = TValueType::VtText;
            return;
        }
        if ((IsNumeric(left) || leftNull) && (IsNumeric(right) || rightNull)) {
            e.Type = MergeTypes(left, right);
            if (e.Type == TValueType::VtNull) {
                e.Type = TValueType::VtInteger;
            }
            return;
        }
        if (leftNull || rightNull) {
            // NULL + anything is NULL, whichever operation it would have been.
            e.Type = leftNull ? right : left;
            return;
        }
        TValueType type = TValueType::VtUnknown;
        if (IsNumeric(left)) {
            type = left;
        } else if (IsNumeric(right)) {
            type = right;
        }
        expr = NewCall(runtime_names::kAdd, Args(std::move(e.Args[0]), std::move(e.Args[1])), type,
                       e.Position);
    }

    void Case(TExpr& e, const TScope& scope) {
        for (TExprPtr& arg : e.Args) {
            Expr(arg, scope);
        }
        const std::size_t first = e.HasOperand ? 1 : 0;
        const std::size_t pairsEnd = e.Args.size() - (e.HasElse ? 1 : 0);
        TValueType result = TValueType::VtNull;
        TValueType whenType = TValueType::VtNull;
        for (std::size_t i = first; i + 1 < pairsEnd; i += 2) {
            whenType = MergeTypes(whenType, e.Args[i]->Type);
            result = MergeTypes(result, e.Args[i + 1]->Type);
        }
        if (e.HasElse) {
            result = MergeTypes(result, e.Args.back()->Type);
        }
        if (e.HasOperand && NeedsNoCase(e.Args[0]->Type, whenType)) {
            AddNoCase(e.Args[0]);
        }
        e.Type = result == TValueType::VtNull ? TValueType::VtUnknown : result;
    }

    void Like(TExprPtr& expr, const TScope& scope) {
        TExpr& e = *expr;
        for (TExprPtr& arg : e.Args) {
            Expr(arg, scope);
        }
        e.Type = TValueType::VtInteger;
        const TExpr& pattern = *e.Args[1];
        if (pattern.Kind == TExprKind::EkString && pattern.Text.find('[') == std::string::npos) {
            return;  // SQLite's LIKE already ignores ASCII case and knows % and _
        }
        // Character classes ([a-c], [^x]) or a pattern known only at run time.
        const bool negated = e.Negated;
        const TPosition at = e.Position;
        TExprPtr call = NewCall(runtime_names::kLike, std::move(e.Args), TValueType::VtInteger, at);
        if (negated) {
            auto notExpr = NewExpr(TExprKind::EkUnary, at, TValueType::VtInteger);
            notExpr->Op = "NOT";
            notExpr->Args.push_back(std::move(call));
            expr = std::move(notExpr);
        } else {
            expr = std::move(call);
        }
    }

    // --- CAST and CONVERT ---------------------------------------------------------------------

    void Cast(TExprPtr& expr, const TScope& scope) {
        TExpr& e = *expr;
        for (TExprPtr& arg : e.Args) {
            Expr(arg, scope);
        }
        const TTypeName& type = e.CastType;
        const std::string& name = type.Name;
        const TPosition at = e.Position;
        TExprPtr value = std::move(e.Args[0]);
        const bool fixed = name == "CHAR" || name == "NCHAR";
        const bool character =
            fixed || name == "VARCHAR" || name == "NVARCHAR" || name == "TEXT" || name == "NTEXT";
        if (e.Convert && e.Args.size() > 1) {
            value = ConvertStyle(std::move(value), *e.Args[1], character);
        }
        if (character) {
            if (type.Scale >= 0) {
                Fail("syntax error", type.Position, name + " takes one length");
            }
            if (type.Max && fixed) {
                Fail("syntax error", type.Position, name + "(MAX)");
            }
            if (type.Length == 0) {
                Fail("syntax error", type.Position, "a length of 0");
            }
            auto text = NewExpr(TExprKind::EkCast, at, TValueType::VtText);
            text->CastType.Name = "TEXT";
            text->Args.push_back(std::move(value));
            if (type.Max || name == "TEXT" || name == "NTEXT") {
                expr = std::move(text);
                return;
            }
            // Without a length, CAST and CONVERT mean 30 characters; longer text is cut.
            const long long length = type.Length < 0 ? 30 : type.Length;
            if (fixed) {
                // Fixed length: blanks fill to the length. NULL stays NULL through ||.
                auto blanks = NewCall(
                    "printf", Args(NewString("%*s", at), NewInteger(length, at), NewString("", at)),
                    TValueType::VtText, at);
                text = NewBinary("||", std::move(text), std::move(blanks), TValueType::VtText);
            }
            expr =
                NewCall("substr", Args(std::move(text), NewInteger(1, at), NewInteger(length, at)),
                        TValueType::VtText, at);
            return;
        }
        // Numbers convert at run time, so that text that is not a number and values beyond the
        // type's range fail as they do on SQL Server instead of reading a prefix or wrapping.
        if (name == "INT" || name == "BIGINT" || name == "SMALLINT" || name == "TINYINT" ||
            name == "INTEGER") {
            const long long bits = name == "TINYINT"    ? 8
                                   : name == "SMALLINT" ? 16
                                   : name == "BIGINT"   ? 64
                                                        : 32;
            expr = NewCall(runtime_names::kToInteger, Args(std::move(value), NewInteger(bits, at)),
                           TValueType::VtInteger, at);
            return;
        }
        if (name == "FLOAT" || name == "REAL") {
            expr = NewCall(runtime_names::kToReal, Args(std::move(value), NewInteger(0, at)),
                           TValueType::VtNumber, at);
            return;
        }
        if (name == "DECIMAL" || name == "NUMERIC" || name == "MONEY" || name == "SMALLMONEY") {
            int scale = type.Scale < 0 ? 0 : type.Scale;
            if (name == "MONEY" || name == "SMALLMONEY") {
                scale = 4;
            }
            TExprPtr real =
                NewCall(runtime_names::kToReal, Args(std::move(value), NewInteger(1, at)),
                        TValueType::VtNumber, at);
            TExprPtr rounded = NewCall("round", Args(std::move(real), NewInteger(scale, at)),
                                       TValueType::VtNumber, at);
            if (scale == 0) {
                auto integer = NewExpr(TExprKind::EkCast, at, TValueType::VtInteger);
                integer->CastType.Name = "INTEGER";
                integer->Args.push_back(std::move(rounded));
                rounded = std::move(integer);
            }
            expr = std::move(rounded);
            return;
        }
        if (name == "DATE") {
            expr =
                NewCall(runtime_names::kToDate, Args(std::move(value)), TValueType::VtDateTime, at);
            return;
        }
        if (name == "DATETIME" || name == "DATETIME2" || name == "SMALLDATETIME") {
            expr = NewCall(runtime_names::kToDateTime, Args(std::move(value)),
                           TValueType::VtDateTime, at);
            return;
        }
        Fail("CAST to " + name, type.Position);
    }

    // CONVERT(character type, value, style): a style shapes only date-times written as text (a
    // text stays as it is, whatever the style); the common date styles are supported.
    static TExprPtr ConvertStyle(TExprPtr value, const TExpr& style, bool toCharacter) {
        const std::optional<long long> code = IntegerLiteral(style);
        if (!code || !toCharacter) {
            Fail("CONVERT with a style", style.Position, "only to a character type, as a number");
        }
        if (value->Type == TValueType::VtText || value->Type == TValueType::VtNull) {
            return value;
        }
        static constexpr std::pair<long long, const char*> kStyles[] = {
            {23, "%Y-%m-%d"},           {102, "%Y.%m.%d"},
            {111, "%Y/%m/%d"},          {112, "%Y%m%d"},
            {108, "%H:%M:%S"},          {120, "%Y-%m-%d %H:%M:%S"},
            {121, "%Y-%m-%d %H:%M:%f"}, {126, "%Y-%m-%dT%H:%M:%f"},
        };
        if (value->Type == TValueType::VtDateTime) {
            for (const auto& [number, format] : kStyles) {
                if (number == *code) {
                    const TPosition at = value->Position;
                    return NewCall("strftime", Args(NewString(format, at), std::move(value)),
                                   TValueType::VtText, at);
                }
            }
        }
        Fail("CONVERT with the style " + std::to_string(*code), style.Position,
             value->Type == TValueType::VtDateTime
                 ? "supported date styles: 23, 102, 108, 111, 112, 120, 121, 126"
                 : "a style applies to date-time values");
    }

    // --- functions ----------------------------------------------------------------------------

    // SQL Server functions that SQLite, or the connection's runtime functions, have under
    // another name with the same arguments.
    enum class TResultType {
        RtText,
        RtInteger,
        RtFirstArgument,
        RtFirstNotNull,
        RtMerged,
        RtNumber
    };

    struct TRename {
        std::string_view Name;  // SQL Server's, in upper case
        std::string_view SqliteName;
        std::size_t LowArgs;
        std::size_t HighArgs;  // kManyArgs: no limit
        TResultType Result;
    };

    static constexpr std::size_t kManyArgs = static_cast<std::size_t>(-1);

    static const TRename* FindRename(std::string_view name) {
        static constexpr TRename kRenames[] = {
            {"ISNULL", "ifnull", 2, 2, TResultType::RtFirstNotNull},
            {"COALESCE", "coalesce", 2, kManyArgs, TResultType::RtMerged},
            {"NULLIF", "nullif", 2, 2, TResultType::RtFirstArgument},
            {"ASCII", "unicode", 1, 1, TResultType::RtInteger},
            {"UNICODE", "unicode", 1, 1, TResultType::RtInteger},
            {"RIGHT", runtime_names::kRight, 2, 2, TResultType::RtText},
            {"UPPER", "upper", 1, 1, TResultType::RtText},
            {"LOWER", "lower", 1, 1, TResultType::RtText},
            {"REPLACE", runtime_names::kReplace, 3, 3, TResultType::RtText},
            {"ABS", "abs", 1, 1, TResultType::RtNumber},
        };
        for (const TRename& rename : kRenames) {
            if (rename.Name == name) {
                return &rename;
            }
        }
        return nullptr;
    }

    static TValueType RenamedType(TResultType result, const TExpr& e) {
        switch (result) {
            case TResultType::RtText:
                return TValueType::VtText;
            case TResultType::RtInteger:
                return TValueType::VtInteger;
            case TResultType::RtFirstArgument:
                return e.Args[0]->Type;
            case TResultType::RtFirstNotNull:
                return e.Args[0]->Type == TValueType::VtNull ? e.Args[1]->Type : e.Args[0]->Type;
            case TResultType::RtMerged: {
                TValueType type = TValueType::VtNull;
                for (const TExprPtr& arg : e.Args) {
                    type = MergeTypes(type, arg->Type);
                }
                return type;
            }
            case TResultType::RtNumber:
                return IsNumeric(e.Args[0]->Type) ? e.Args[0]->Type : TValueType::VtUnknown;
        }
        return TValueType::VtUnknown;
    }

    void ExpectArgs(const TExpr& e, const std::string& name, std::size_t low, std::size_t high) {
        if (e.Args.size() < low || e.Args.size() > high) {
            const std::string expected = high == kManyArgs ? "at least " + std::to_string(low)
                                         : low == high
                                             ? std::to_string(low)
                                             : std::to_string(low) + " to " + std::to_string(high);
            Fail("syntax error", e.Position,
                 name + " takes " + expected + " argument" + (high == 1 ? "" : "s"));
        }
    }

    void NoStar(const TExpr& e, const std::string& name) {
        for (const TExprPtr& arg : e.Args) {
            if (arg->Kind == TExprKind::EkStar) {
                Fail("syntax error", arg->Position, "'*' is not an argument of " + name);
            }
        }
        if (e.Distinct) {
            Fail("DISTINCT in " + name, e.Position);
        }
    }

    std::string DatePartUnit(const TExpr& unit, const std::string& function) {
        if (unit.Kind != TExprKind::EkColumn || unit.Names.size() != 1) {
            Fail("syntax error", unit.Position, function + " needs a date part such as day");
        }
        const std::string name = runtime::AsciiUpperCase(unit.Names[0]);
        if (name == "DAY" || name == "DD" || name == "D") {
            return "day";
        }
        if (name == "MONTH" || name == "MM" || name == "M") {
            return "month";
        }
        if (name == "YEAR" || name == "YY" || name == "YYYY") {
            return "year";
        }
        Fail(function + " with the date part " + unit.Names[0], unit.Position);
    }

    void Function(TExprPtr& expr, const TScope& scope) {
        TExpr& e = *expr;
        if (e.Names.size() > 1) {
            SchemaFunction(expr, scope);
            return;
        }
        const std::string name = runtime::AsciiUpperCase(e.Names[0]);
        // Aggregates first: COUNT(*) and DISTINCT are theirs.
        if (Aggregate(expr, name, scope)) {
            return;
        }
        NoStar(e, name);
        const bool datePartFirst = name == "DATEADD" || name == "DATEDIFF";
        for (TExprPtr& arg : e.Args) {
            if (!datePartFirst || &arg != &e.Args.front()) {
                Expr(arg, scope);
            }
        }
        if (const TRename* rename = FindRename(name)) {
            ExpectArgs(e, name, rename->LowArgs, rename->HighArgs);
            e.Names = {std::string(rename->SqliteName)};
            e.Type = RenamedType(rename->Result, e);
            return;
        }
        if (name == "IIF") {
            ExpectArgs(e, name, 3, 3);
            auto choice = NewExpr(TExprKind::EkCase, e.Position,
                                  MergeTypes(e.Args[1]->Type, e.Args[2]->Type));
            choice->HasElse = true;
            choice->Args = std::move(e.Args);
            expr = std::move(choice);
            return;
        }
        if (TextFunction(expr, name) || DateFunction(expr, name)) {
            return;
        }
        if (FCatalog && FCatalog->HasFunction(e.Names[0])) {
            Fail("function " + e.Names[0] + " without a schema", e.Position,
                 "call it as dbo." + e.Names[0]);
        }
        Fail("function " + e.Names[0], e.Position, "not a supported built-in function");
    }

    // COUNT, COUNT_BIG, SUM, AVG, MIN and MAX; false for any other name.
    bool Aggregate(TExprPtr& expr, const std::string& name, const TScope& scope) {
        TExpr& e = *expr;
        const TPosition at = e.Position;
        if (name == "COUNT" || name == "COUNT_BIG") {
            ExpectArgs(e, name, 1, 1);
            if (e.Args[0]->Kind == TExprKind::EkStar) {
                if (e.Distinct) {
                    Fail("syntax error", at, "COUNT(DISTINCT *)");
                }
            } else {
                Expr(e.Args[0], scope);
                if (e.Distinct && !IsNumeric(e.Args[0]->Type)) {
                    AddNoCase(e.Args[0]);  // 'a' and 'A' are one value
                }
            }
            e.Names = {"count"};
            e.Type = TValueType::VtInteger;
            return true;
        }
        if (name != "SUM" && name != "AVG" && name != "MIN" && name != "MAX") {
            return false;
        }
        ExpectArgs(e, name, 1, 1);
        if (e.Args[0]->Kind == TExprKind::EkStar) {
            Fail("syntax error", e.Args[0]->Position, "'*' is not an argument of " + name);
        }
        Expr(e.Args[0], scope);
        const TValueType type = e.Args[0]->Type;
        e.Names = {Lower(name)};
        if (name == "MIN" || name == "MAX") {
            if (!IsNumeric(type) && type != TValueType::VtNull) {
                AddNoCase(e.Args[0]);
            }
            e.Type = type;
            return true;
        }
        if (type == TValueType::VtText || type == TValueType::VtDateTime) {
            Fail(name + " of text", at, "the argument must be a number");
        }
        if (name == "AVG" && type == TValueType::VtInteger) {
            e.Type = TValueType::VtNumber;
            expr = IntegerAverage(std::move(expr));
            return true;
        }
        e.Type =
            name == "AVG" ? TValueType::VtNumber : (IsNumeric(type) ? type : TValueType::VtUnknown);
        return true;
    }

    // The text functions that need more than a new name; false for any other name. The
    // arguments are rewritten already.
    bool TextFunction(TExprPtr& expr, const std::string& name) {
        TExpr& e = *expr;
        const TPosition at = e.Position;
        if (name == "LEN") {
            ExpectArgs(e, name, 1, 1);
            // LEN does not count trailing blanks.
            TExprPtr trimmed = NewCall("rtrim", Args(std::move(e.Args[0]), NewString(" ", at)),
                                       TValueType::VtText, at);
            expr = NewCall("length", Args(std::move(trimmed)), TValueType::VtInteger, at);
        } else if (name == "CHAR" || name == "NCHAR") {
            ExpectArgs(e, name, 1, 1);
            const std::optional<long long> code = IntegerLiteral(*e.Args[0]);
            e.Type = TValueType::VtText;
            if (name == "CHAR" && code) {
                const std::string_view character = Cp1252Char(*code);
                if (character.empty()) {
                    expr = NewExpr(TExprKind::EkNull, at, TValueType::VtText);
                } else if (*code == 0) {
                    e.Names = {"char"};
                } else {
                    expr = NewString(std::string(character), at);
                }
            } else {
                e.Names = {name == "CHAR" ? std::string(runtime_names::kChar) : "char"};
            }
        } else if (name == "LEFT") {
            ExpectArgs(e, name, 2, 2);
            expr = NewCall("substr",
                           Args(std::move(e.Args[0]), NewInteger(1, at), std::move(e.Args[1])),
                           TValueType::VtText, at);
        } else if (name == "SUBSTRING") {
            ExpectArgs(e, name, 3, 3);
            // SQLite's substr counts a start before 1 and a negative length differently.
            const std::optional<long long> start = IntegerLiteral(*e.Args[1]);
            const std::optional<long long> length = IntegerLiteral(*e.Args[2]);
            const bool plain = start && *start >= 1 && length && *length >= 0;
            e.Names = {plain ? std::string("substr") : std::string(runtime_names::kSubstring)};
            e.Type = TValueType::VtText;
        } else if (name == "LTRIM" || name == "RTRIM" || name == "TRIM") {
            ExpectArgs(e, name, 1, 1);
            e.Args.push_back(NewString(" ", at));  // only blanks, not every white space
            e.Names = {Lower(name)};
            e.Type = TValueType::VtText;
        } else {
            return false;
        }
        return true;
    }

    // The date functions; false for any other name. The arguments but DATEADD's and
    // DATEDIFF's date part are rewritten already.
    bool DateFunction(TExprPtr& expr, const std::string& name) {
        TExpr& e = *expr;
        const TPosition at = e.Position;
        if (name == "GETDATE" || name == "SYSDATETIME") {
            ExpectArgs(e, name, 0, 0);
            e.Args = Args(NewString("%Y-%m-%d %H:%M:%f", at), NewString("now", at),
                          NewString("localtime", at));
            e.Names = {"strftime"};
            e.Type = TValueType::VtDateTime;
        } else if (name == "DATEADD" || name == "DATEDIFF") {
            ExpectArgs(e, name, 3, 3);
            e.Args[0] = NewString(DatePartUnit(*e.Args[0], name), e.Args[0]->Position);
            const bool add = name == "DATEADD";
            e.Names = {std::string(add ? runtime_names::kDateAdd : runtime_names::kDateDiff)};
            e.Type = add ? TValueType::VtDateTime : TValueType::VtInteger;
        } else if (name == "YEAR" || name == "MONTH" || name == "DAY") {
            ExpectArgs(e, name, 1, 1);
            e.Args.insert(e.Args.begin(), NewString(Lower(name), at));
            e.Names = {std::string(runtime_names::kDatePart)};
            e.Type = TValueType::VtInteger;
        } else {
            return false;
        }
        return true;
    }

    // [dbo].[F](...): a function that the connection provides, or, without arguments, the value
    // of the one-row view F.
    void SchemaFunction(TExprPtr& expr, const TScope& scope) {
        TExpr& e = *expr;
        if (e.Names.size() > 3) {
            Fail("function name with more than three parts", e.Position);
        }
        NoStar(e, e.Names.back());
        const std::string name = e.Names.back();
        for (TExprPtr& arg : e.Args) {
            Expr(arg, scope);
        }
        if (FCatalog && FCatalog->HasFunction(name)) {
            e.Names = {name};
            e.UserFunction = true;
            e.Type = TValueType::VtUnknown;
            return;
        }
        if (FCatalog && e.Args.empty()) {
            if (auto columns = FCatalog->TableColumns(name); columns && !columns->empty()) {
                const TColumnInfo column = columns->front();
                auto query = std::make_unique<TQuery>();
                query->Position = e.Position;
                TSelectCore core;
                core.Position = e.Position;
                TSelectItem item;
                item.Expr = NewColumn({column.Name}, column.Type, e.Position);
                core.Items.push_back(std::move(item));
                auto table = std::make_unique<TTableRef>();
                table->Kind = TTableKind::TkTable;
                table->Position = e.Position;
                table->Names = {name};
                core.From.push_back(std::move(table));
                query->Cores.push_back(std::move(core));
                query->Limit = NewInteger(1, e.Position);
                auto subquery = NewExpr(TExprKind::EkSubquery, e.Position, column.Type);
                subquery->Query = std::move(query);
                expr = std::move(subquery);
                return;
            }
        }
        Fail("unknown function " + e.Names[e.Names.size() - 2] + "." + name, e.Position,
             e.Args.empty() ? "neither a function of the connection nor a one-row view"
                            : "not a function of the connection");
    }

    const TCatalog* FCatalog;
    bool FCheaperForms;
    std::vector<TSource> FCommonTables;
    int FGenerated = 0;
    int FScopes = 0;
    std::unordered_map<const TSelectCore*, TCoreScope> FCoreScopes;
    std::unordered_map<const TExpr*, TResolution> FResolved;
    // The look-ups that grouped joins became.
    std::unordered_map<const TExpr*, TLookUp> FLookUps;

public:
    // Where the statement may give its rows in pieces; set by the rewrite of the statement.
    std::optional<TSplitPoint> FSplit;
};

}  // namespace

std::vector<TColumnInfo> RewriteQuery(TQuery& query, const TCatalog* catalog, bool cheaperForms,
                                      TSplitPoint* split) {
    TRewriter rewriter(catalog, cheaperForms);
    TColumns columns = rewriter.Query(query, nullptr, /*nested=*/false);
    if (split && rewriter.FSplit && columns.Known) {
        *split = std::move(*rewriter.FSplit);
    }
    if (!columns.Known) {
        return {};
    }
    return columns.Columns;
}

}  // namespace database::tsql
