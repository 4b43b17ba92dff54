/*
 * Parses the text of one T-SQL query into a syntax tree by recursive descent. Tokenize supplies
 * the tokens; ParseStatement admits only a SELECT, with or without WITH, and hands over to
 * ParseQueryExpr, from which the FROM and expression methods branch out and return for
 * sub-queries. The methods share one position in the token list, which Next moves forward, and two
 * depth counters kept by guards. The first construct that is not supported throws an
 * ETranslateError with its name and position, so a tree is returned only for a statement read to
 * its end.
 */
#include "database/tsql/parser.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "database/tsql/translate_error.h"
#include "runtime/unicode.h"

namespace database::tsql {

namespace {

// Words that end an expression or a name, so they can never be taken as an alias.
constexpr std::array<std::string_view, 64> kReserved = {
    "ALL",    "AND",     "ANY",     "APPLY",  "AS",      "ASC",    "BETWEEN",  "BY",
    "CASE",   "COLLATE", "CONVERT", "CROSS",  "DELETE",  "DESC",   "DISTINCT", "ELSE",
    "END",    "ESCAPE",  "EXCEPT",  "EXEC",   "EXECUTE", "EXISTS", "FETCH",    "FOR",
    "FROM",   "FULL",    "GROUP",   "HAVING", "IN",      "INNER",  "INSERT",   "INTERSECT",
    "INTO",   "IS",      "JOIN",    "LEFT",   "LIKE",    "MERGE",  "NOT",      "NULL",
    "OFFSET", "ON",      "OPTION",  "OR",     "ORDER",   "OUTER",  "PIVOT",    "RIGHT",
    "SELECT", "SET",     "SOME",    "THEN",   "TOP",     "UNION",  "UNPIVOT",  "UPDATE",
    "WHEN",   "WHERE",   "WITH",    "WINDOW", "CREATE",  "DROP",   "ALTER",    "TRUNCATE",
};

// Compares with upper-case entries, so the caller has to convert the word first.
bool IsReserved(std::string_view upperWord) {
    return std::find(kReserved.begin(), kReserved.end(), upperWord) != kReserved.end();
}

// Serves the error message only: a statement that begins with one of these would be refused anyway
// for not beginning with SELECT or WITH, but here the message can say that it writes.
constexpr std::array<std::string_view, 18> kWritingStatements = {
    "INSERT",  "UPDATE", "DELETE", "MERGE", "CREATE", "DROP",   "ALTER",   "TRUNCATE", "EXEC",
    "EXECUTE", "GRANT",  "REVOKE", "DENY",  "BULK",   "BACKUP", "RESTORE", "DBCC",     "WRITETEXT",
};

// Parentheses and sub-queries nest at most this deep (the parser recurses for each)...
constexpr int kMaxDepth = 200;
// ...and no path through the tree, chains of AND, OR and operators included, is longer than
// this, so that the rewriter and the emitter, which recurse along the tree, keep to their stack.
constexpr int kMaxTreeDepth = 1000;

class TParser {
public:
    // The token list is not changed after this. References returned by Peek and Next therefore
    // stay valid while parsing goes on, and many methods keep one for a later error or position.
    explicit TParser(std::vector<TToken> tokens) : FTokens(std::move(tokens)) {}

    std::unique_ptr<TQuery> ParseStatement() {
        const TToken& first = Peek();
        if (first.Kind == TTokenKind::TkWord) {
            const std::string word = runtime::AsciiUpperCase(first.Text);
            if (std::find(kWritingStatements.begin(), kWritingStatements.end(), word) !=
                kWritingStatements.end()) {
                Fail("statement that writes (" + word + ")", first);
            }
            if (word != "SELECT" && word != "WITH") {
                Fail("statement " + word, first);
            }
        } else if (!IsSymbol("(")) {
            // An opening parenthesis is let through because a query may begin with one, as in
            // (SELECT ...) UNION ...; ParseQueryTerm then checks what is inside.
            Fail("syntax error", first, "a query begins with SELECT");
        }
        std::vector<TCommonTable> with;
        if (AcceptWord("WITH")) {
            with = ParseCommonTables();
        }
        auto query = ParseQueryExpr();
        // The common tables are read before the query exists, so they are attached afterwards.
        // They belong to the outermost query and thus to all cores of a compound.
        query->With = std::move(with);
        while (IsSymbol(";")) {
            Next();
            // After a semicolon only the end may come: SELECT 1; is accepted, SELECT 1; SELECT 2
            // is not.
            if (Peek().Kind != TTokenKind::TkEnd) {
                Fail("more than one statement", Peek());
            }
        }
        // Catches what the grammar left over, such as a closing parenthesis too many, which would
        // otherwise be dropped without a word.
        if (Peek().Kind != TTokenKind::TkEnd) {
            Unexpected();
        }
        return query;
    }

private:
    // --- token access ------------------------------------------------------------------------

    const TToken& Peek(std::size_t ahead = 0) const {
        // Looking past the end gives the last token again, so lookahead needs no bounds check of
        // its own. The list must hold at least one token, or size() - 1 would wrap around.
        return FTokens[std::min(FIndex + ahead, FTokens.size() - 1)];
    }
    const TToken& Next() {
        const TToken& token = Peek();
        // The position stops at the last token, so calling Next there gives the same token again.
        if (FIndex < FTokens.size() - 1) {
            ++FIndex;
        }
        return token;
    }
    // The word asked for must be in upper case. A bracketed or quoted name is a token of another
    // kind, so [FROM] does not count as the keyword FROM.
    bool IsWord(std::string_view upperWord, std::size_t ahead = 0) const {
        const TToken& token = Peek(ahead);
        return token.Kind == TTokenKind::TkWord && runtime::AsciiUpperCase(token.Text) == upperWord;
    }
    bool IsSymbol(std::string_view symbol, std::size_t ahead = 0) const {
        const TToken& token = Peek(ahead);
        return token.Kind == TTokenKind::TkSymbol && token.Text == symbol;
    }
    // Moves on only when the word matches, so callers can try alternatives one after another;
    // ExpectWord is the form that fails instead.
    bool AcceptWord(std::string_view upperWord) {
        if (IsWord(upperWord)) {
            Next();
            return true;
        }
        return false;
    }
    bool AcceptSymbol(std::string_view symbol) {
        if (IsSymbol(symbol)) {
            Next();
            return true;
        }
        return false;
    }
    void ExpectWord(std::string_view upperWord) {
        if (!AcceptWord(upperWord)) {
            Fail("syntax error", Peek(), "expected " + std::string(upperWord) + Near());
        }
    }
    void ExpectSymbol(std::string_view symbol) {
        if (!AcceptSymbol(symbol)) {
            Fail("syntax error", Peek(), "expected '" + std::string(symbol) + "'" + Near());
        }
    }

    // Describes the token that is next to be read, so it has to be called before that token is
    // consumed.
    std::string Near() const {
        const TToken& token = Peek();
        if (token.Kind == TTokenKind::TkEnd) {
            return " at the end of the query";
        }
        return " near '" + token.Text + "'";
    }

    // Throws in every case. Since it is declared noreturn, the callers need no return or break
    // after it.
    [[noreturn]] void Fail(const std::string& construct, const TToken& at,
                           const std::string& detail = {}) const {
        throw ETranslateError(construct, at.Position.Line, at.Position.Column, detail);
    }
    [[noreturn]] void Unexpected() const {
        const TToken& token = Peek();
        if (token.Kind == TTokenKind::TkEnd) {
            Fail("syntax error", token, "unexpected end of the query");
        }
        Fail("syntax error", token, "unexpected '" + token.Text + "'");
    }

    // Counts one level of nesting for as long as the calling method runs. It raises both counters,
    // because a nested construct is a level of the recursion and of the tree. When the constructor
    // throws, the destructor does not run and the counters stay raised, which has no effect
    // because nothing in the parser catches the error.
    struct TDepthGuard {
        explicit TDepthGuard(TParser& parser) : FParser(parser) {
            ++FParser.FTreeDepth;
            if (++FParser.FDepth > kMaxDepth) {
                FParser.Fail("nesting deeper than " + std::to_string(kMaxDepth) + " levels",
                             FParser.Peek());
            }
        }
        ~TDepthGuard() {
            --FParser.FDepth;
            --FParser.FTreeDepth;
        }
        TParser& FParser;
    };

    // Each link of a left-deep chain (a + b + c ...) is one level more of the tree.
    struct TChainGuard {
        // Creating the guard counts nothing; a chain with a single operand has no links and adds
        // no level.
        explicit TChainGuard(TParser& parser) : FParser(parser) {}
        void Link() {
            // The link is counted before the check, so that when Fail throws, the destructor takes
            // back exactly what was added.
            ++FLinks;
            if (++FParser.FTreeDepth > kMaxTreeDepth) {
                FParser.Fail(
                    "expression nested deeper than " + std::to_string(kMaxTreeDepth) + " levels",
                    FParser.Peek());
            }
        }
        ~TChainGuard() { FParser.FTreeDepth -= FLinks; }
        TParser& FParser;
        int FLinks = 0;
    };

    // A name part: a plain word that is not reserved, or any bracketed or quoted name.
    bool IsNameToken(std::size_t ahead = 0) const {
        const TToken& token = Peek(ahead);
        return token.Kind == TTokenKind::TkQuotedName ||
               (token.Kind == TTokenKind::TkWord &&
                !IsReserved(runtime::AsciiUpperCase(token.Text)));
    }

    // The parameter completes the message "expected ..." and has no influence on which names are
    // accepted.
    std::string ExpectName(const char* what) {
        if (!IsNameToken()) {
            Fail("syntax error", Peek(), std::string("expected ") + what + Near());
        }
        return Next().Text;
    }

    // --- queries ------------------------------------------------------------------------------

    std::vector<TCommonTable> ParseCommonTables() {
        std::vector<TCommonTable> tables;
        do {
            TCommonTable table;
            table.Position = Peek().Position;
            // RECURSIVE is not reserved here, so without this check it would be taken for the
            // table's name and the error would point at the real name after it. A common table of
            // that name has to be written in brackets.
            if (IsWord("RECURSIVE")) {
                Fail("syntax error", Peek(), "WITH RECURSIVE is not SQL Server's; write WITH");
            }
            table.Name = ExpectName("a name for the common table expression");
            if (AcceptSymbol("(")) {
                do {
                    table.Columns.push_back(ExpectName("a column name"));
                } while (AcceptSymbol(","));
                ExpectSymbol(")");
            }
            ExpectWord("AS");
            ExpectSymbol("(");
            table.Query = ParseQueryExpr();
            ExpectSymbol(")");
            tables.push_back(std::move(table));
        } while (AcceptSymbol(","));
        // A WITH may also lead an INSERT or UPDATE in T-SQL; such a statement passed the check of
        // the first word and is stopped here.
        if (!IsWord("SELECT") && !IsSymbol("(")) {
            Fail("statement after WITH", Peek(), "only a SELECT may follow");
        }
        return tables;
    }

    std::unique_ptr<TQuery> ParseQueryExpr() {
        // Sub-queries, derived tables and common tables pass through here, so this guard limits
        // how deep queries may stand inside one another.
        TDepthGuard guard(*this);
        auto query = std::make_unique<TQuery>();
        query->Position = Peek().Position;
        // INTERSECT binds tighter than UNION and EXCEPT; SQLite reads compounds left to right,
        // so an INTERSECT group after the first term is turned into a derived table.
        ParseIntersectGroup(*query, /*first=*/true);
        while (true) {
            TCompoundOp op;
            if (IsWord("UNION")) {
                Next();
                // The ALL has to be consumed here, or ParseQueryTerm would meet it where it
                // expects SELECT.
                op = AcceptWord("ALL") ? TCompoundOp::CoUnionAll : TCompoundOp::CoUnion;
            } else if (IsWord("EXCEPT")) {
                Next();
                op = TCompoundOp::CoExcept;
            } else {
                break;
            }
            // One operator is added before each further group, and a group that is not the first
            // adds exactly one core. That keeps Ops one shorter than Cores, as the emitter needs.
            query->Ops.push_back(op);
            ParseIntersectGroup(*query, /*first=*/false);
        }
        // Read after the last core, so ORDER BY and OFFSET apply to the whole compound and not to
        // its last SELECT.
        ParseOrderAndOffset(*query);
        return query;
    }

    // Reads terms joined by INTERSECT and appends them to the query. For A INTERSECT B UNION C the
    // first group is copied flat, since reading from the left already gives (A INTERSECT B) UNION
    // C. For A UNION B INTERSECT C the second group becomes one core, SELECT * FROM (B INTERSECT
    // C), because a flat list would mean (A UNION B) INTERSECT C.
    void ParseIntersectGroup(TQuery& query, bool first) {
        TQuery group;
        group.Cores.push_back(ParseQueryTerm());
        while (IsWord("INTERSECT")) {
            Next();
            group.Ops.push_back(TCompoundOp::CoIntersect);
            group.Cores.push_back(ParseQueryTerm());
        }
        if (first || group.Cores.size() == 1) {
            for (std::size_t i = 0; i < group.Cores.size(); ++i) {
                if (i > 0) {
                    // Within the group, too, an operator goes in front of every core but the
                    // first.
                    query.Ops.push_back(group.Ops[i - 1]);
                }
                query.Cores.push_back(std::move(group.Cores[i]));
            }
            return;
        }
        auto inner = std::make_unique<TQuery>(std::move(group));
        query.Cores.push_back(WrapAsCore(std::move(inner)));
    }

    // Builds SELECT * FROM (inner) AS _compoundN, which makes a whole query usable as a single
    // core. SQLite allows no parentheses around the members of a compound, so this is how their
    // grouping is kept.
    TSelectCore WrapAsCore(std::unique_ptr<TQuery> inner) {
        TSelectCore core;
        core.Position = inner->Position;
        auto star = std::make_unique<TExpr>();
        star->Kind = TExprKind::EkStar;
        star->Position = inner->Position;
        TSelectItem item;
        item.Expr = std::move(star);
        core.Items.push_back(std::move(item));
        auto table = std::make_unique<TTableRef>();
        table->Kind = TTableKind::TkDerived;
        table->Position = inner->Position;
        // The counter runs through the whole statement, so two wrapped queries do not get the same
        // alias.
        table->Alias = "_compound" + std::to_string(++FGeneratedAliases);
        table->HasAlias = true;
        // The inner query is moved last, since the lines above still read its position.
        table->Derived = std::move(inner);
        core.From.push_back(std::move(table));
        return core;
    }

    TSelectCore ParseQueryTerm() {
        if (IsSymbol("(")) {
            // The reference to the parenthesis is used again after the inner query has been
            // parsed, so that messages point to where the group begins.
            const TToken& open = Next();
            if (!IsWord("SELECT") && !IsSymbol("(")) {
                Fail("syntax error", Peek(), "expected SELECT" + Near());
            }
            auto inner = ParseQueryExpr();
            ExpectSymbol(")");
            inner->Position = open.Position;
            // Parentheses around a plain SELECT change nothing and are dropped. A compound, an
            // ORDER BY or an OFFSET has to stay inside its own query and is wrapped. Limit needs
            // no test, since ParseOrderAndOffset sets it only together with Offset.
            if (inner->Cores.size() == 1 && inner->OrderBy.empty() && !inner->Offset) {
                return std::move(inner->Cores.front());
            }
            return WrapAsCore(std::move(inner));
        }
        return ParseSelectCore();
    }

    TSelectCore ParseSelectCore() {
        TSelectCore core;
        core.Position = Peek().Position;
        ExpectWord("SELECT");
        // ALL is the default, so it is consumed without leaving a trace in the tree.
        if (AcceptWord("DISTINCT")) {
            core.Distinct = true;
        } else {
            AcceptWord("ALL");
        }
        if (IsWord("TOP")) {
            const TToken& top = Next();
            // Without parentheses only an integer literal is taken. In TOP 5 * FROM t, the
            // expression parser would otherwise read the star as a multiplication.
            if (AcceptSymbol("(")) {
                core.Top = ParseExpr();
                ExpectSymbol(")");
            } else if (Peek().Kind == TTokenKind::TkInteger) {
                core.Top = MakeLiteral(TExprKind::EkInteger, Next());
            } else {
                Fail("syntax error", Peek(), "expected a row count after TOP" + Near());
            }
            // PERCENT is not a reserved word here and would otherwise be parsed as the first
            // column of the select list.
            if (IsWord("PERCENT")) {
                Fail("TOP ... PERCENT", top);
            }
            if (IsWord("WITH") && IsWord("TIES", 1)) {
                Fail("TOP ... WITH TIES", top);
            }
        }
        do {
            core.Items.push_back(ParseSelectItem());
        } while (AcceptSymbol(","));
        // INTO is reserved, so the last select item did not take it as an alias and it can still
        // be found here.
        if (IsWord("INTO")) {
            Fail("statement that writes (SELECT ... INTO)", Peek());
        }
        if (AcceptWord("FROM")) {
            do {
                core.From.push_back(ParseTableRef());
            } while (AcceptSymbol(","));
        }
        if (AcceptWord("WHERE")) {
            core.Where = ParseExpr();
        }
        if (IsWord("GROUP")) {
            Next();
            ExpectWord("BY");
            if (IsWord("ALL")) {
                Fail("GROUP BY ALL", Peek());
            }
            do {
                core.GroupBy.push_back(ParseExpr());
            } while (AcceptSymbol(","));
            // Covers WITH ROLLUP and WITH CUBE; the word after WITH goes into the message.
            if (IsWord("WITH")) {
                Fail("GROUP BY ... WITH " + runtime::AsciiUpperCase(Peek(1).Text), Peek());
            }
        }
        if (AcceptWord("HAVING")) {
            core.Having = ParseExpr();
        }
        // The checks from here on serve the message: these clauses would fail later anyway, but
        // only as an unexpected word.
        if (IsWord("FOR")) {
            Fail("FOR " + runtime::AsciiUpperCase(Peek(1).Text), Peek());
        }
        if (IsWord("OPTION")) {
            Fail("OPTION (query hints)", Peek());
        }
        if (IsWord("WINDOW")) {
            Fail("WINDOW clause", Peek());
        }
        return core;
    }

    // Tries the forms in a fixed order: a star, a qualified star, alias = expression, then an
    // expression with an optional alias. The second and third must come before ParseExpr, which
    // would read t.* as the column t and x = 1 as a comparison.
    TSelectItem ParseSelectItem() {
        TSelectItem item;
        if (IsSymbol("*")) {
            auto star = std::make_unique<TExpr>();
            star->Kind = TExprKind::EkStar;
            star->Position = Next().Position;
            item.Expr = std::move(star);
            return item;
        }
        // qualifier.* (one to three parts before the star)
        {
            // Only looks ahead, so an ordinary column such as a.b falls through with nothing
            // consumed. For dbo.t.* the star is found at ahead = 4: the names stand at 0 and 2,
            // the dots at 1 and 3, and five tokens are consumed.
            std::size_t ahead = 0;
            while (IsNameToken(ahead) && IsSymbol(".", ahead + 1)) {
                ahead += 2;
                if (IsSymbol("*", ahead)) {
                    auto star = std::make_unique<TExpr>();
                    star->Kind = TExprKind::EkStar;
                    star->Position = Peek().Position;
                    for (std::size_t i = 0; i < ahead; i += 2) {
                        star->Names.push_back(Peek(i).Text);
                    }
                    for (std::size_t i = 0; i <= ahead; ++i) {
                        Next();
                    }
                    item.Expr = std::move(star);
                    return item;
                }
            }
        }
        // alias = expression
        if ((IsNameToken() || Peek().Kind == TTokenKind::TkString) && IsSymbol("=", 1)) {
            // At the start of an item, x = 1 names the column x in T-SQL; it does not compare. The
            // equals sign was only looked at, so it is skipped separately below.
            item.Alias = AliasText(Next());
            item.HasAlias = true;
            Next();
            item.Expr = ParseExpr();
            return item;
        }
        item.Expr = ParseExpr();
        if (AcceptWord("AS")) {
            // After AS any word is accepted, even a reserved one. Without AS, in the branch below,
            // a reserved word is not taken, or the FROM in SELECT a FROM t would become an alias.
            if (!IsNameToken() && Peek().Kind != TTokenKind::TkString &&
                Peek().Kind != TTokenKind::TkWord) {
                Fail("syntax error", Peek(), "expected a column alias" + Near());
            }
            item.Alias = AliasText(Next());
            item.HasAlias = true;
        } else if (IsNameToken() || Peek().Kind == TTokenKind::TkString) {
            item.Alias = AliasText(Next());
            item.HasAlias = true;
        }
        return item;
    }

    // A string used as a column alias becomes a quoted name, which may hold no NUL.
    std::string AliasText(const TToken& token) const {
        if (token.Text.find('\0') != std::string::npos) {
            Fail("name containing a NUL character", token);
        }
        return token.Text;
    }

    // --- FROM ---------------------------------------------------------------------------------

    TTableRefPtr ParseTableRef() {
        // Builds a left-deep tree: for a JOIN b ON ... JOIN c ON ..., the join of a and b becomes
        // the Left of the join with c.
        TDepthGuard guard(*this);
        TTableRefPtr left = ParseTablePrimary();
        TChainGuard chain(*this);
        while (true) {
            // Marks where the join begins, for its position and for messages about APPLY, as the
            // words that follow are consumed one by one.
            const TToken& start = Peek();
            TJoinKind kind;
            bool needsOn = true;
            if (IsWord("JOIN")) {
                // JOIN itself is left in place here. The other branches consume only the words
                // before it, so the test below can require JOIN in every case.
                kind = TJoinKind::JkInner;
            } else if (IsWord("INNER")) {
                Next();
                kind = TJoinKind::JkInner;
            } else if (IsWord("LEFT") || IsWord("RIGHT") || IsWord("FULL")) {
                const std::string word = runtime::AsciiUpperCase(Next().Text);
                kind = word == "LEFT"    ? TJoinKind::JkLeft
                       : word == "RIGHT" ? TJoinKind::JkRight
                                         : TJoinKind::JkFull;
                AcceptWord("OUTER");
            } else if (IsWord("CROSS")) {
                Next();
                if (IsWord("APPLY")) {
                    Fail("CROSS APPLY", start);
                }
                kind = TJoinKind::JkCross;
                // A cross join takes no condition, so an ON after it is left unread and fails
                // further up.
                needsOn = false;
            } else if (IsWord("OUTER") && IsWord("APPLY", 1)) {
                Fail("OUTER APPLY", start);
            } else {
                break;
            }
            if (!IsWord("JOIN")) {
                // A word between the join type and JOIN is reported as a hint, such as HASH in
                // INNER HASH JOIN.
                if (Peek().Kind == TTokenKind::TkWord) {
                    Fail("join hint " + runtime::AsciiUpperCase(Peek().Text), Peek());
                }
                Fail("syntax error", Peek(), "expected JOIN" + Near());
            }
            Next();
            chain.Link();
            auto join = std::make_unique<TTableRef>();
            join->Kind = TTableKind::TkJoin;
            join->Position = start.Position;
            join->Join = kind;
            join->Left = std::move(left);
            // The right side is a single table or a group in parentheses. A join without its own
            // ON thus shows up as another join word where ON is expected, as in a JOIN b JOIN c ON
            // ... ON ..., and gets its own message below.
            join->Right = ParseTablePrimary();
            if (needsOn) {
                if (!IsWord("ON")) {
                    if (IsWord("JOIN") || IsWord("INNER") || IsWord("LEFT") || IsWord("RIGHT") ||
                        IsWord("FULL") || IsWord("CROSS")) {
                        Fail("nested JOIN without parentheses", Peek());
                    }
                    Fail("syntax error", Peek(), "expected ON" + Near());
                }
                Next();
                join->On = ParseExpr();
            }
            left = std::move(join);
        }
        return left;
    }

    // After AS a name is required; without it, a name is taken if one follows. Reserved words are
    // not names, so the clause or join after a table is not swallowed as its alias.
    void ParseTableAlias(TTableRef& table) {
        if (AcceptWord("AS")) {
            table.Alias = ExpectName("an alias");
            table.HasAlias = true;
        } else if (IsNameToken()) {
            table.Alias = Next().Text;
            table.HasAlias = true;
        }
        if (table.HasAlias && IsSymbol("(")) {
            Fail("derived column list", Peek());
        }
    }

    TTableRefPtr ParseTablePrimary() {
        TDepthGuard guard(*this);
        const TToken& start = Peek();
        auto table = std::make_unique<TTableRef>();
        table->Position = start.Position;
        if (AcceptSymbol("(")) {
            // A further parenthesis is ambiguous, since it may open a query or a group of joins;
            // LooksLikeQuery decides by what stands behind the parentheses.
            if (IsWord("SELECT") || (IsSymbol("(") && LooksLikeQuery())) {
                table->Kind = TTableKind::TkDerived;
                table->Derived = ParseQueryExpr();
                ExpectSymbol(")");
                ParseTableAlias(*table);
                if (!table->HasAlias) {
                    Fail("derived table without an alias", start);
                }
            } else if (IsWord("VALUES")) {
                // VALUES is not reserved here, so without this branch it would be read as a table
                // name.
                Fail("table value constructor (VALUES)", Peek());
            } else {
                // A group of joins replaces the node made above. Its parentheses are not recorded;
                // the shape of the tree carries the grouping.
                table = ParseTableRef();
                ExpectSymbol(")");
            }
        } else if (Peek().Kind == TTokenKind::TkVariable) {
            Fail("table variable", start);
        } else if (IsWord("OPENQUERY") || IsWord("OPENROWSET") || IsWord("OPENDATASOURCE") ||
                   IsWord("OPENXML") || IsWord("OPENJSON")) {
            Fail(runtime::AsciiUpperCase(start.Text), start);
        } else {
            table->Kind = TTableKind::TkTable;
            table->Names.push_back(ExpectName("a table name"));
            while (AcceptSymbol(".")) {
                if (IsSymbol(".")) {
                    // The empty part keeps the count right: db..t gives three parts, the middle
                    // one empty, and is accepted. The emitter writes only the last part.
                    table->Names.emplace_back();  // server..table
                    continue;
                }
                table->Names.push_back(ExpectName("a name part"));
            }
            if (table->Names.size() > 3) {
                Fail("four-part name (linked server)", start);
            }
            // Has to be tested before the alias is read: a parenthesis directly after the name is
            // a call, one after an alias is a column list.
            if (IsSymbol("(")) {
                Fail("table-valued function", start);
            }
            ParseTableAlias(*table);
            if (IsWord("WITH") && IsSymbol("(", 1)) {
                Fail("table hint", Peek());
            }
            if (IsWord("TABLESAMPLE")) {
                Fail("TABLESAMPLE", Peek());
            }
        }
        // A loop, because the result of one PIVOT can be the source of the next.
        while (IsWord("PIVOT") || IsWord("UNPIVOT")) {
            if (IsWord("UNPIVOT")) {
                Fail("UNPIVOT", Peek());
            }
            table = ParsePivot(std::move(table));
        }
        return table;
    }

    // After "(": does a query start here (possibly inside more parentheses)?
    bool LooksLikeQuery() const {
        // Nothing is consumed. For ((SELECT ... the two parentheses are counted and the word at
        // ahead = 2 is tested.
        std::size_t ahead = 0;
        while (IsSymbol("(", ahead)) {
            ++ahead;
        }
        return IsWord("SELECT", ahead);
    }

    // Reads PIVOT (aggregate(column) FOR column IN (values)) AS alias and takes over the source
    // table as Left. The caller has checked the word PIVOT, which is consumed here.
    TTableRefPtr ParsePivot(TTableRefPtr source) {
        const TToken& start = Next();  // PIVOT
        auto pivot = std::make_unique<TTableRef>();
        pivot->Kind = TTableKind::TkPivot;
        pivot->Position = start.Position;
        pivot->Left = std::move(source);
        ExpectSymbol("(");
        const TToken& aggregateStart = Peek();
        pivot->Aggregate = ParsePrimary();
        // COUNT(*) is refused as well, since its argument is a star and not a column.
        if (pivot->Aggregate->Kind != TExprKind::EkFunction || pivot->Aggregate->Args.size() != 1 ||
            pivot->Aggregate->Args[0]->Kind != TExprKind::EkColumn) {
            Fail("syntax error", aggregateStart,
                 "PIVOT needs an aggregate of one column before FOR");
        }
        ExpectWord("FOR");
        const TToken& columnStart = Peek();
        pivot->PivotColumn = ParsePrimary();
        if (pivot->PivotColumn->Kind != TExprKind::EkColumn) {
            Fail("syntax error", columnStart, "PIVOT ... FOR needs a column");
        }
        ExpectWord("IN");
        ExpectSymbol("(");
        do {
            const TToken& value = Peek();
            // The values are names of result columns, so a number needs brackets: IN ([0], [1]).
            // Reserved words are accepted without them.
            if (value.Kind != TTokenKind::TkQuotedName && value.Kind != TTokenKind::TkWord) {
                Fail("syntax error", value, "PIVOT values are written as names, e.g. [0]");
            }
            pivot->PivotValues.emplace_back(value.Text, value.Position);
            Next();
        } while (AcceptSymbol(","));
        ExpectSymbol(")");
        ExpectSymbol(")");
        ParseTableAlias(*pivot);
        if (!pivot->HasAlias) {
            Fail("PIVOT without an alias", start);
        }
        return pivot;
    }

    void ParseOrderAndOffset(TQuery& query) {
        if (IsWord("ORDER")) {
            Next();
            ExpectWord("BY");
            do {
                TOrderItem item;
                item.Expr = ParseExpr();
                if (AcceptWord("DESC")) {
                    item.Descending = true;
                } else {
                    // Ascending is the default, so ASC is consumed and not recorded.
                    AcceptWord("ASC");
                }
                query.OrderBy.push_back(std::move(item));
            } while (AcceptSymbol(","));
        }
        if (IsWord("OFFSET")) {
            const TToken& offset = Next();
            // In T-SQL, OFFSET is part of the ORDER BY clause and cannot stand without it.
            if (query.OrderBy.empty()) {
                Fail("OFFSET without ORDER BY", offset);
            }
            query.Offset = ParseExpr();
            if (!AcceptWord("ROWS") && !AcceptWord("ROW")) {
                Fail("syntax error", Peek(), "expected ROWS" + Near());
            }
            if (AcceptWord("FETCH")) {
                if (!AcceptWord("NEXT") && !AcceptWord("FIRST")) {
                    Fail("syntax error", Peek(), "expected NEXT" + Near());
                }
                // FETCH is read only after an OFFSET, so a parsed query has no Limit without an
                // Offset. OFFSET 20 ROWS FETCH NEXT 10 ROWS ONLY gives Offset 20 and Limit 10.
                query.Limit = ParseExpr();
                if (!AcceptWord("ROWS") && !AcceptWord("ROW")) {
                    Fail("syntax error", Peek(), "expected ROWS" + Near());
                }
                ExpectWord("ONLY");
            }
        }
    }

    // --- expressions --------------------------------------------------------------------------

    static TExprPtr MakeLiteral(TExprKind kind, const TToken& token) {
        // The token's text is kept as it is; a number is not converted, so no digits are lost on
        // the way to the emitter.
        auto expr = std::make_unique<TExpr>();
        expr->Kind = kind;
        expr->Position = token.Position;
        expr->Text = token.Text;
        return expr;
    }

    static TExprPtr MakeBinary(std::string op, TExprPtr left, TExprPtr right, TPosition at) {
        auto expr = std::make_unique<TExpr>();
        expr->Kind = TExprKind::EkBinaryOp;
        expr->Position = at;
        expr->Op = std::move(op);
        expr->Args.push_back(std::move(left));
        expr->Args.push_back(std::move(right));
        return expr;
    }

    // Starts at the operator that binds loosest. Each method reads its operands with the next
    // tighter one: OR, AND, NOT, predicates, additive, multiplicative, unary, COLLATE, primary.
    // Thus a OR b AND NOT c = 1 becomes a OR (b AND (NOT (c = 1))).
    TExprPtr ParseExpr() {
        TDepthGuard guard(*this);
        TExprPtr left = ParseAnd();
        TChainGuard chain(*this);
        while (IsWord("OR")) {
            chain.Link();
            // The operator is consumed in a statement of its own, since C++ does not fix the order
            // in which the arguments of the call below are evaluated, and ParseAnd has to start
            // after the OR.
            const TPosition at = Next().Position;
            left = MakeBinary("OR", std::move(left), ParseAnd(), at);
        }
        return left;
    }

    TExprPtr ParseAnd() {
        TExprPtr left = ParseNot();
        TChainGuard chain(*this);
        while (IsWord("AND")) {
            chain.Link();
            const TPosition at = Next().Position;
            left = MakeBinary("AND", std::move(left), ParseNot(), at);
        }
        return left;
    }

    TExprPtr ParseNot() {
        if (IsWord("NOT")) {
            // Only a NOT that is present counts as a level. A long row of them recurses through
            // this method alone, so it needs a guard here.
            TDepthGuard guard(*this);
            auto expr = std::make_unique<TExpr>();
            expr->Kind = TExprKind::EkUnary;
            expr->Position = Next().Position;
            expr->Op = "NOT";
            // NOT takes in the whole predicate after it: NOT a = 1 is NOT (a = 1).
            expr->Args.push_back(ParseNot());
            return expr;
        }
        return ParsePredicate();
    }

    // Reads one operand and at most one predicate after it. In a = b = c the second equals sign
    // stays unread and the caller reports it.
    TExprPtr ParsePredicate() {
        if (IsWord("EXISTS")) {
            auto expr = std::make_unique<TExpr>();
            expr->Kind = TExprKind::EkExists;
            expr->Position = Next().Position;
            ExpectSymbol("(");
            expr->Query = ParseQueryExpr();
            ExpectSymbol(")");
            return expr;
        }
        TExprPtr left = ParseAdditive();
        const TToken& token = Peek();
        if (token.Kind == TTokenKind::TkSymbol) {
            static constexpr std::array<std::string_view, 9> kComparisons = {
                "=", "<>", "!=", "<", ">", "<=", ">=", "!<", "!>"};
            if (std::find(kComparisons.begin(), kComparisons.end(), token.Text) !=
                kComparisons.end()) {
                Next();
                // These words are reserved and would fail in the operand as merely unexpected;
                // here the message can name the construct.
                if (IsWord("ALL") || IsWord("ANY") || IsWord("SOME")) {
                    Fail("comparison with " + runtime::AsciiUpperCase(Peek().Text), Peek());
                }
                // Other spellings are reduced to one: != becomes <>, !< becomes >= and !> becomes
                // <=. Later stages then have fewer operators to handle, and SQLite does not know
                // the last two.
                std::string op = token.Text;
                if (op == "!=") {
                    op = "<>";
                } else if (op == "!<") {
                    op = ">=";
                } else if (op == "!>") {
                    op = "<=";
                }
                return MakeBinary(op, std::move(left), ParseAdditive(), token.Position);
            }
            return left;
        }
        bool negated = false;
        std::size_t ahead = 0;
        // A NOT after an operand belongs to the predicate only if BETWEEN, IN or LIKE follows it.
        // The variable ahead is then 1 and the loops below consume two tokens instead of one.
        if (IsWord("NOT") && (IsWord("BETWEEN", 1) || IsWord("IN", 1) || IsWord("LIKE", 1))) {
            negated = true;
            ahead = 1;
        }
        if (IsWord("BETWEEN", ahead)) {
            for (std::size_t i = 0; i <= ahead; ++i) {
                Next();
            }
            auto expr = std::make_unique<TExpr>();
            expr->Kind = TExprKind::EkBetween;
            expr->Position = token.Position;
            expr->Negated = negated;
            expr->Args.push_back(std::move(left));
            // The bounds are read by ParseAdditive, which stops at AND. ParseExpr would take x
            // BETWEEN 1 AND 2 to have the single bound 1 AND 2.
            expr->Args.push_back(ParseAdditive());
            ExpectWord("AND");
            expr->Args.push_back(ParseAdditive());
            return expr;
        }
        if (IsWord("IN", ahead)) {
            for (std::size_t i = 0; i <= ahead; ++i) {
                Next();
            }
            auto expr = std::make_unique<TExpr>();
            expr->Kind = TExprKind::EkIn;
            expr->Position = token.Position;
            expr->Negated = negated;
            expr->Args.push_back(std::move(left));
            ExpectSymbol("(");
            // A sub-query goes into Query and leaves the tested value alone in Args; a list is
            // appended behind that value. The emitter tells the two forms apart by Query.
            if (IsWord("SELECT") || (IsSymbol("(") && LooksLikeQuery())) {
                expr->Query = ParseQueryExpr();
            } else {
                do {
                    expr->Args.push_back(ParseExpr());
                } while (AcceptSymbol(","));
            }
            ExpectSymbol(")");
            return expr;
        }
        if (IsWord("LIKE", ahead)) {
            for (std::size_t i = 0; i <= ahead; ++i) {
                Next();
            }
            auto expr = std::make_unique<TExpr>();
            expr->Kind = TExprKind::EkLike;
            expr->Position = token.Position;
            expr->Negated = negated;
            expr->Args.push_back(std::move(left));
            expr->Args.push_back(ParseAdditive());
            if (AcceptWord("ESCAPE")) {
                // The escape character becomes a third argument, and its presence is the only sign
                // of an ESCAPE clause.
                expr->Args.push_back(ParseAdditive());
            }
            return expr;
        }
        if (IsWord("IS")) {
            Next();
            auto expr = std::make_unique<TExpr>();
            expr->Kind = TExprKind::EkIsNull;
            expr->Position = token.Position;
            // AcceptWord consumes the NOT and its result serves as the flag.
            expr->Negated = AcceptWord("NOT");
            ExpectWord("NULL");
            expr->Args.push_back(std::move(left));
            return expr;
        }
        return left;
    }

    // The bit operators share one level with plus and minus, as in T-SQL, and group from the left:
    // 1 + 2 & 3 is (1 + 2) & 3, which is 3.
    TExprPtr ParseAdditive() {
        TExprPtr left = ParseMultiplicative();
        TChainGuard chain(*this);
        while (IsSymbol("+") || IsSymbol("-") || IsSymbol("&") || IsSymbol("|") || IsSymbol("^")) {
            chain.Link();
            const TToken& op = Next();
            left = MakeBinary(op.Text, std::move(left), ParseMultiplicative(), op.Position);
        }
        return left;
    }

    TExprPtr ParseMultiplicative() {
        TExprPtr left = ParseUnary();
        TChainGuard chain(*this);
        while (IsSymbol("*") || IsSymbol("/") || IsSymbol("%")) {
            chain.Link();
            const TToken& op = Next();
            left = MakeBinary(op.Text, std::move(left), ParseUnary(), op.Position);
        }
        return left;
    }

    TExprPtr ParseUnary() {
        if (IsSymbol("-") || IsSymbol("+") || IsSymbol("~")) {
            // As with NOT, signs in a row recurse here without passing through ParseExpr, so each
            // counts as a level.
            TDepthGuard guard(*this);
            auto expr = std::make_unique<TExpr>();
            expr->Kind = TExprKind::EkUnary;
            const TToken& op = Next();
            expr->Position = op.Position;
            expr->Op = op.Text;
            // The operand is a unary expression, not a product, so -a * b is read as (-a) * b.
            expr->Args.push_back(ParseUnary());
            return expr;
        }
        return ParseCollate(ParsePrimary());
    }

    // Applies to the primary just read, so COLLATE binds tighter than the operators: in a = b
    // COLLATE x it belongs to b alone.
    TExprPtr ParseCollate(TExprPtr expr) {
        if (IsWord("COLLATE")) {
            const TToken& at = Next();
            auto collate = std::make_unique<TExpr>();
            collate->Kind = TExprKind::EkCollate;
            collate->Position = at.Position;
            collate->Text = ExpectName("a collation name");
            collate->Args.push_back(std::move(expr));
            return collate;
        }
        return expr;
    }

    TTypeName ParseTypeName() {
        TTypeName type;
        type.Position = Peek().Position;
        if (Peek().Kind != TTokenKind::TkWord && Peek().Kind != TTokenKind::TkQuotedName) {
            Fail("syntax error", Peek(), "expected a data type" + Near());
        }
        type.Name = runtime::AsciiUpperCase(Next().Text);
        // DOUBLE PRECISION is T-SQL's two-word name for FLOAT; folding it here leaves a single
        // word in Name.
        if (type.Name == "DOUBLE" && IsWord("PRECISION")) {
            Next();
            type.Name = "FLOAT";
        }
        if (AcceptSymbol("(")) {
            if (IsWord("MAX")) {
                Next();
                type.Max = true;
            } else if (Peek().Kind == TTokenKind::TkInteger) {
                const std::string digits = Next().Text;
                // Nine digits give at most 999,999,999 and fit an int. Longer ones could make
                // std::stoi throw, so they are replaced by 1,000,000,000: 2147483648 with its ten
                // digits becomes that value.
                type.Length = digits.size() > 9 ? 1'000'000'000 : std::stoi(digits);
                if (AcceptSymbol(",")) {
                    if (Peek().Kind != TTokenKind::TkInteger) {
                        Fail("syntax error", Peek(), "expected a scale" + Near());
                    }
                    const std::string scale = Next().Text;
                    // The scale is held to the same bound as the length.
                    type.Scale = scale.size() > 9 ? 1'000'000'000 : std::stoi(scale);
                }
            } else {
                Fail("syntax error", Peek(), "expected a length" + Near());
            }
            ExpectSymbol(")");
        }
        return type;
    }

    // Reads the smallest operands: literals, parentheses, sub-queries, CASE, casts, calls and
    // columns. It works on the token without consuming it first, so a method such as ParseCase
    // begins at its own keyword.
    TExprPtr ParsePrimary() {
        TDepthGuard guard(*this);
        const TToken& token = Peek();
        switch (token.Kind) {
            case TTokenKind::TkInteger:
                return MakeLiteral(TExprKind::EkInteger, Next());
            case TTokenKind::TkDecimal:
                return MakeLiteral(TExprKind::EkDecimal, Next());
            case TTokenKind::TkFloat:
                return MakeLiteral(TExprKind::EkFloat, Next());
            case TTokenKind::TkString:
                return MakeLiteral(TExprKind::EkString, Next());
            case TTokenKind::TkBinary:
                return MakeLiteral(TExprKind::EkBinary, Next());
            case TTokenKind::TkVariable:
                // Fail and Unexpected do not return, so control does not run on into the next
                // case.
                Fail("variable or parameter " + token.Text, token);
            case TTokenKind::TkEnd:
                Unexpected();
            case TTokenKind::TkSymbol:
                if (token.Text == "(") {
                    Next();
                    TExprPtr inner;
                    if (IsWord("SELECT") || (IsSymbol("(") && LooksLikeQuery())) {
                        inner = std::make_unique<TExpr>();
                        inner->Kind = TExprKind::EkSubquery;
                        inner->Position = token.Position;
                        inner->Query = ParseQueryExpr();
                    } else {
                        // Parentheses around an expression leave no node: the tree already holds
                        // the grouping, and the emitter writes its own.
                        inner = ParseExpr();
                    }
                    ExpectSymbol(")");
                    return inner;
                }
                Unexpected();
            case TTokenKind::TkWord:
            case TTokenKind::TkQuotedName:
                break;
        }
        // Keywords are looked for in plain words only; [NULL] or [CASE] goes on to the name chain
        // and is a column.
        if (token.Kind == TTokenKind::TkWord) {
            const std::string word = runtime::AsciiUpperCase(token.Text);
            if (word == "NULL") {
                auto expr = MakeLiteral(TExprKind::EkNull, Next());
                // MakeLiteral copied the word itself; the text is cleared so that NULL in whatever
                // case gives the same node.
                expr->Text.clear();
                return expr;
            }
            if (word == "CASE") {
                return ParseCase();
            }
            if (word == "CAST" || word == "TRY_CAST") {
                if (word == "TRY_CAST") {
                    Fail("TRY_CAST", token);
                }
                Next();
                auto expr = std::make_unique<TExpr>();
                expr->Kind = TExprKind::EkCast;
                expr->Position = token.Position;
                ExpectSymbol("(");
                expr->Args.push_back(ParseExpr());
                ExpectWord("AS");
                expr->CastType = ParseTypeName();
                ExpectSymbol(")");
                return expr;
            }
            if (word == "CONVERT" || word == "TRY_CONVERT") {
                if (word == "TRY_CONVERT") {
                    Fail("TRY_CONVERT", token);
                }
                Next();
                auto expr = std::make_unique<TExpr>();
                expr->Kind = TExprKind::EkCast;
                // Shares the node kind with CAST and is told apart by this flag. The type comes
                // first in the source, but the value is still Args[0]: CONVERT(varchar(10), d,
                // 120) gives d and then the style 120.
                expr->Convert = true;
                expr->Position = token.Position;
                ExpectSymbol("(");
                expr->CastType = ParseTypeName();
                ExpectSymbol(",");
                expr->Args.push_back(ParseExpr());
                if (AcceptSymbol(",")) {
                    expr->Args.push_back(ParseExpr());  // style, judged by the rewriter
                }
                ExpectSymbol(")");
                return expr;
            }
            if (word == "CURRENT_TIMESTAMP") {
                Next();
                auto expr = std::make_unique<TExpr>();
                expr->Kind = TExprKind::EkFunction;
                expr->Position = token.Position;
                // CURRENT_TIMESTAMP is the same as GETDATE() in T-SQL, so it becomes that call
                // without arguments and later stages see one form.
                expr->Names.push_back("GETDATE");
                return expr;
            }
            // Both words are reserved because of the joins, so the functions have to be recognised
            // by the parenthesis before the check below refuses the word.
            if ((word == "LEFT" || word == "RIGHT") && IsSymbol("(", 1)) {
                return ParseFunctionCall({Next().Text}, token.Position);
            }
            // Must stay behind the branches above: NULL, CASE, CONVERT, LEFT and RIGHT are in the
            // reserved list themselves.
            if (IsReserved(word)) {
                Unexpected();
            }
        }
        // A name chain: column, qualified column, or a function call.
        std::vector<std::string> names;
        names.push_back(Next().Text);
        // A dot is consumed only when a name follows it; otherwise it stays for the caller, which
        // reports it.
        while (IsSymbol(".") && IsNameToken(1)) {
            Next();
            names.push_back(Next().Text);
        }
        // With a parenthesis the whole chain is the function's name, so dbo.f(x) keeps both parts.
        if (IsSymbol("(")) {
            return ParseFunctionCall(std::move(names), token.Position);
        }
        if (names.size() > 4) {
            Fail("name with more than four parts", token);
        }
        auto expr = std::make_unique<TExpr>();
        expr->Kind = TExprKind::EkColumn;
        expr->Position = token.Position;
        expr->Names = std::move(names);
        return expr;
    }

    TExprPtr ParseFunctionCall(std::vector<std::string> names, TPosition at) {
        auto expr = std::make_unique<TExpr>();
        expr->Kind = TExprKind::EkFunction;
        expr->Position = at;
        // Has to be read before the parenthesis is consumed, since the space is recorded on that
        // token.
        expr->SpaceBeforeParen = Peek().SpaceBefore;
        expr->Names = std::move(names);
        ExpectSymbol("(");
        if (!IsSymbol(")")) {
            if (AcceptWord("DISTINCT")) {
                expr->Distinct = true;
            } else {
                AcceptWord("ALL");
            }
            do {
                // A star is accepted as an argument of whatever function is called, with COUNT(*)
                // as the usual case; the function's name is not looked at here.
                if (IsSymbol("*")) {
                    auto star = std::make_unique<TExpr>();
                    star->Kind = TExprKind::EkStar;
                    star->Position = Next().Position;
                    expr->Args.push_back(std::move(star));
                } else {
                    expr->Args.push_back(ParseExpr());
                }
            } while (AcceptSymbol(","));
        }
        ExpectSymbol(")");
        // OVER and WITHIN are not reserved here, so in a select list they would be taken for the
        // alias of the call. They have to be caught right after its closing parenthesis.
        if (IsWord("OVER")) {
            Fail("window function (OVER)", Peek());
        }
        if (IsWord("WITHIN")) {
            Fail("WITHIN GROUP", Peek());
        }
        return expr;
    }

    // Stores the parts in one list that the emitter reads back by position. CASE x WHEN 1 THEN 'a'
    // ELSE 'b' END gives Args x, 1, 'a', 'b' with HasOperand and HasElse set.
    TExprPtr ParseCase() {
        auto expr = std::make_unique<TExpr>();
        expr->Kind = TExprKind::EkCase;
        expr->Position = Next().Position;
        if (!IsWord("WHEN")) {
            expr->HasOperand = true;
            expr->Args.push_back(ParseExpr());
        }
        // At least one WHEN is required; this covers a missing one both with and without an
        // operand.
        if (!IsWord("WHEN")) {
            Fail("syntax error", Peek(), "expected WHEN" + Near());
        }
        while (AcceptWord("WHEN")) {
            expr->Args.push_back(ParseExpr());
            ExpectWord("THEN");
            expr->Args.push_back(ParseExpr());
        }
        if (AcceptWord("ELSE")) {
            expr->HasElse = true;
            expr->Args.push_back(ParseExpr());
        }
        ExpectWord("END");
        return expr;
    }

    std::vector<TToken> FTokens;
    std::size_t FIndex = 0;
    // Counts the nested constructs open at the moment, which are also levels of the parser's own
    // recursion.
    int FDepth = 0;
    // Counts the same levels plus the links of the chains being read, which deepen the tree
    // although the parser handles them in a loop.
    int FTreeDepth = 0;
    int FGeneratedAliases = 0;
};

}  // namespace

// The parser is a temporary used for this one statement, so position, counters and generated
// aliases start afresh with each call.
std::unique_ptr<TQuery> ParseQuery(std::string_view sql) {
    return TParser(Tokenize(sql)).ParseStatement();
}

}  // namespace database::tsql
