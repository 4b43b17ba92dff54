/*
 * Turns a syntax tree into the text of one SQLite statement by walking it recursively. Query
 * writes the WITH list and joins the SELECT cores, Core writes the clauses of one SELECT, Table
 * the FROM tree and Expr the expressions; sub-queries lead from Table and Expr back to Query. The
 * walk keeps no state between calls: each method returns a string that its caller joins into a
 * longer one. A tree that still holds a TOP or a PIVOT ends in an ETranslateError with the
 * position of that construct.
 */
#include "database/tsql/emitter.h"

#include <vector>

#include "database/tsql/translate_error.h"

namespace database::tsql {

namespace {

// A quote inside the name is doubled, so a"b is written as "a""b" and does not end the name early.
std::string QuoteName(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += '"';
        }
    }
    quoted += '"';
    return quoted;
}

// Only lower-case ASCII letters, digits and underscores pass, and a digit may not come first. An
// empty name or one with a capital, such as Total, fails, and the function case of Expr then
// quotes it.
bool IsPlainName(const std::string& name) {
    if (name.empty() || !((name[0] >= 'a' && name[0] <= 'z') || name[0] == '_')) {
        return false;
    }
    for (char c : name) {
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

// Control characters are written as char(n) pieces: SQLite ends a literal at a NUL byte, and a
// carriage return inside quotes is easy to lose when the SQL is shown.
std::string QuoteString(const std::string& value) {
    std::vector<std::string> pieces;
    std::string piece;
    bool open = false;
    for (char c : value) {
        // The cast keeps UTF-8 bytes from 0x80 up out of this branch; as negative chars they would
        // count as control characters.
        if (static_cast<unsigned char>(c) < 0x20) {
            if (open) {
                // The quoted run before the control character is closed here. A line break between
                // a and b thus gives three pieces: 'a', char(10) and 'b'.
                pieces.push_back(piece + "'");
                open = false;
            }
            pieces.push_back("char(" + std::to_string(static_cast<int>(c)) + ")");
            continue;
        }
        if (!open) {
            piece = "'";
            open = true;
        }
        piece += c;
        if (c == '\'') {
            piece += '\'';
        }
    }
    if (open) {
        pieces.push_back(piece + "'");
    }
    // No pieces means that the value was empty, since each character opens or extends a piece.
    if (pieces.empty()) {
        return "''";
    }
    if (pieces.size() == 1) {
        return pieces.front();
    }
    // Several pieces are joined in parentheses, as in ('a' || char(10) || 'b'), so that an
    // operator beside the literal applies to the whole of it.
    std::string out = "(";
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        out += (i ? " || " : "") + pieces[i];
    }
    return out + ")";
}

// Fills in the digit that may be left out on either side of the point: .5 becomes 0.5, 5. becomes
// 5.0 and 1.e5 becomes 1.0e5. Text without a point stays as it is.
std::string NumberText(std::string text) {
    if (!text.empty() && text[0] == '.') {
        text.insert(text.begin(), '0');
    }
    const auto point = text.find('.');
    if (point != std::string::npos && (point + 1 == text.size() || text[point + 1] == 'e')) {
        text.insert(point + 1, "0");
    }
    return text;
}

class TEmitter {
public:
    std::string Query(const TQuery& query) {
        std::string out;
        for (std::size_t i = 0; i < query.With.size(); ++i) {
            const TCommonTable& table = query.With[i];
            out += i ? ", " : "WITH ";
            out += QuoteName(table.Name);
            if (!table.Columns.empty()) {
                out += "(";
                for (std::size_t c = 0; c < table.Columns.size(); ++c) {
                    out += (c ? ", " : "") + QuoteName(table.Columns[c]);
                }
                out += ")";
            }
            // A common table's body goes through Query again, so it may be a compound or have an
            // ORDER BY of its own.
            out += " AS (" + Query(*table.Query) + ")";
        }
        if (!query.With.empty()) {
            out += " ";
        }
        for (std::size_t i = 0; i < query.Cores.size(); ++i) {
            if (i > 0) {
                // Ops[i - 1] stands between Cores[i - 1] and Cores[i], so Ops must hold one entry
                // fewer than Cores. The cores follow one another without parentheses, and SQLite
                // groups them from left to right.
                switch (query.Ops[i - 1]) {
                    case TCompoundOp::CoUnion:
                        out += " UNION ";
                        break;
                    case TCompoundOp::CoUnionAll:
                        out += " UNION ALL ";
                        break;
                    case TCompoundOp::CoExcept:
                        out += " EXCEPT ";
                        break;
                    case TCompoundOp::CoIntersect:
                        out += " INTERSECT ";
                        break;
                }
            }
            out += Core(query.Cores[i]);
        }
        if (!query.OrderBy.empty()) {
            out += " ORDER BY ";
            for (std::size_t i = 0; i < query.OrderBy.size(); ++i) {
                out += (i ? ", " : "") + Term(*query.OrderBy[i].Expr);
                if (query.OrderBy[i].Descending) {
                    out += " DESC";
                }
            }
        }
        if (query.Limit) {
            out += " LIMIT " + Expr(*query.Limit);
        } else if (query.Offset) {
            // SQLite takes OFFSET only after a LIMIT, and a negative limit means no limit, so an
            // offset alone is written as LIMIT -1 OFFSET n.
            out += " LIMIT -1";
        }
        if (query.Offset) {
            out += " OFFSET " + Expr(*query.Offset);
        }
        return out;
    }

private:
    // ORDER BY and GROUP BY terms: a COLLATE stays unparenthesized so that a compound's
    // ORDER BY still recognises the result column it names.
    std::string Term(const TExpr& expr) {
        // Only a COLLATE at the top of the term is treated this way; one further down goes through
        // Expr and keeps its parentheses.
        if (expr.Kind == TExprKind::EkCollate) {
            return Expr(*expr.Args[0]) + " COLLATE " + expr.Text;
        }
        return Expr(expr);
    }

    std::string Core(const TSelectCore& core) {
        // A row limit has to be moved out of the core, for instance to the query's Limit, before
        // the tree gets here.
        if (core.Top) {
            throw ETranslateError("TOP", core.Position.Line, core.Position.Column,
                                  "left where SQLite cannot take it");
        }
        std::string out = "SELECT ";
        if (core.Distinct) {
            out += "DISTINCT ";
        }
        for (std::size_t i = 0; i < core.Items.size(); ++i) {
            const TSelectItem& item = core.Items[i];
            out += i ? ", " : "";
            if (item.Expr->Kind == TExprKind::EkStar) {
                // Only the last part of the qualifier is kept, so dbo.t.* becomes "t".*, which
                // agrees with Table dropping the schema from the table's name.
                out += item.Expr->Names.empty() ? "*" : QuoteName(item.Expr->Names.back()) + ".*";
                continue;
            }
            out += Expr(*item.Expr);
            if (item.HasAlias) {
                out += " AS " + QuoteName(item.Alias);
            }
        }
        if (!core.From.empty()) {
            out += " FROM ";
            for (std::size_t i = 0; i < core.From.size(); ++i) {
                out += (i ? ", " : "") + Table(*core.From[i]);
            }
        }
        if (core.Where) {
            out += " WHERE " + Expr(*core.Where);
        }
        if (!core.GroupBy.empty()) {
            out += " GROUP BY ";
            for (std::size_t i = 0; i < core.GroupBy.size(); ++i) {
                out += (i ? ", " : "") + Term(*core.GroupBy[i]);
            }
        }
        if (core.Having) {
            out += " HAVING " + Expr(*core.Having);
        }
        return out;
    }

    std::string Table(const TTableRef& table) {
        switch (table.Kind) {
            case TTableKind::TkTable: {
                // Database and schema parts are dropped: dbo.Orders is written as "Orders".
                std::string out = QuoteName(table.Names.back());
                if (table.HasAlias) {
                    out += " AS " + QuoteName(table.Alias);
                }
                return out;
            }
            case TTableKind::TkDerived:
                return "(" + Query(*table.Derived) + ") AS " + QuoteName(table.Alias);
            case TTableKind::TkJoin: {
                // The left side needs no parentheses, since joins written in a row group from the
                // left: a JOIN b JOIN c already means (a JOIN b) JOIN c.
                std::string out = Table(*table.Left);
                switch (table.Join) {
                    case TJoinKind::JkInner:
                        out += " JOIN ";
                        break;
                    case TJoinKind::JkLeft:
                        out += " LEFT OUTER JOIN ";
                        break;
                    case TJoinKind::JkRight:
                        out += " RIGHT OUTER JOIN ";
                        break;
                    case TJoinKind::JkFull:
                        out += " FULL OUTER JOIN ";
                        break;
                    case TJoinKind::JkCross:
                        out += " CROSS JOIN ";
                        break;
                }
                // A join on the right was grouped in the source, as in a LEFT JOIN (b JOIN c ON
                // ...) ON .... Without the parentheses, c would be joined to the result of a and b
                // instead.
                if (table.Right->Kind == TTableKind::TkJoin) {
                    out += "(" + Table(*table.Right) + ")";
                } else {
                    out += Table(*table.Right);
                }
                if (table.On) {
                    out += " ON " + Expr(*table.On);
                }
                return out;
            }
            case TTableKind::TkPivot:
                // Leaves the switch for the throw below it, which is reached by a pivot that was
                // not rewritten.
                break;
        }
        throw ETranslateError("PIVOT", table.Position.Line, table.Position.Column,
                              "left where SQLite cannot take it");
    }

    // Starts at from, so that IN can skip Args[0], the value it tests, while a function call lists
    // its arguments from 0.
    std::string List(const std::vector<TExprPtr>& args, std::size_t from) {
        std::string out;
        for (std::size_t i = from; i < args.size(); ++i) {
            out += (i > from ? ", " : "") + Expr(*args[i]);
        }
        return out;
    }

    // Operations put themselves in parentheses, so a caller can place the result beside an
    // operator without knowing its precedence.
    std::string Expr(const TExpr& e) {
        switch (e.Kind) {
            case TExprKind::EkNull:
                return "NULL";
            case TExprKind::EkInteger:
            case TExprKind::EkDecimal:
            case TExprKind::EkFloat:
                return NumberText(e.Text);
            case TExprKind::EkString:
                return QuoteString(e.Text);
            case TExprKind::EkBinary:
                // A blob literal in SQLite needs an even number of hex digits, so a zero goes in
                // front of an odd one: ABC becomes X'0ABC'.
                return "X'" + std::string(e.Text.size() % 2 ? "0" : "") + e.Text + "'";
            case TExprKind::EkColumn: {
                std::string out;
                for (std::size_t i = 0; i < e.Names.size(); ++i) {
                    out += (i ? "." : "") + QuoteName(e.Names[i]);
                }
                return out;
            }
            case TExprKind::EkStar:
                return "*";
            case TExprKind::EkUnary:
                // The space keeps a word operator such as NOT apart from an operand that begins
                // with a letter, such as EXISTS.
                return "(" + e.Op + " " + Expr(*e.Args[0]) + ")";
            case TExprKind::EkBinaryOp:
                return "(" + Expr(*e.Args[0]) + " " + e.Op + " " + Expr(*e.Args[1]) + ")";
            case TExprKind::EkFunction: {
                const std::string& name = e.Names.back();
                // A user function is quoted even when its name is plain.
                std::string out = IsPlainName(name) && !e.UserFunction ? name : QuoteName(name);
                out += "(";
                if (e.Distinct) {
                    out += "DISTINCT ";
                }
                return out + List(e.Args, 0) + ")";
            }
            case TExprKind::EkCase: {
                std::string out = "CASE";
                std::size_t i = 0;
                if (e.HasOperand) {
                    out += " " + Expr(*e.Args[0]);
                    i = 1;
                }
                // Args holds the operand if there is one, then WHEN and THEN in pairs, then the
                // ELSE value if there is one. With an operand, two pairs and an ELSE there are
                // six: end is 5, the loop writes the pairs (1, 2) and (3, 4) and stops at i = 5,
                // and Args[5] is the ELSE.
                const std::size_t end = e.Args.size() - (e.HasElse ? 1 : 0);
                for (; i + 1 < end; i += 2) {
                    out += " WHEN " + Expr(*e.Args[i]) + " THEN " + Expr(*e.Args[i + 1]);
                }
                if (e.HasElse) {
                    out += " ELSE " + Expr(*e.Args.back());
                }
                return out + " END";
            }
            case TExprKind::EkCast:
                // Only the type's name and the first argument are written; a length, a scale or a
                // CONVERT style still in the node has no effect on the text.
                return "CAST(" + Expr(*e.Args[0]) + " AS " + e.CastType.Name + ")";
            case TExprKind::EkSubquery:
                return "(" + Query(*e.Query) + ")";
            case TExprKind::EkExists:
                return "EXISTS (" + Query(*e.Query) + ")";
            case TExprKind::EkIn: {
                std::string out = "(" + Expr(*e.Args[0]) + (e.Negated ? " NOT IN (" : " IN (");
                // With a sub-query the list comes from Query, and Args holds nothing that is
                // written besides the tested value.
                out += e.Query ? Query(*e.Query) : List(e.Args, 1);
                return out + "))";
            }
            case TExprKind::EkBetween:
                // The bounds bring their own parentheses when they are operations, so the AND
                // between them cannot be mistaken for a logical one.
                return "(" + Expr(*e.Args[0]) + (e.Negated ? " NOT BETWEEN " : " BETWEEN ") +
                       Expr(*e.Args[1]) + " AND " + Expr(*e.Args[2]) + ")";
            case TExprKind::EkLike: {
                std::string out = "(" + Expr(*e.Args[0]) + (e.Negated ? " NOT LIKE " : " LIKE ") +
                                  Expr(*e.Args[1]);
                if (e.Args.size() > 2) {
                    out += " ESCAPE " + Expr(*e.Args[2]);
                }
                return out + ")";
            }
            case TExprKind::EkIsNull:
                return "(" + Expr(*e.Args[0]) + (e.Negated ? " IS NOT NULL)" : " IS NULL)");
            case TExprKind::EkCollate:
                // The collation name is written as it stands, without quotes.
                return "(" + Expr(*e.Args[0]) + " COLLATE " + e.Text + ")";
            case TExprKind::EkParameter:
                return "?" + e.Text;
        }
        return {};
    }
};

}  // namespace

std::string EmitSqlite(const TQuery& query) {
    return TEmitter().Query(query);
}

}  // namespace database::tsql
