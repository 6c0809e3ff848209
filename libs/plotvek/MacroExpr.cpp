/*
 * Turns aperture macro statements into small expression trees and evaluates them later against a
 * list of variables. A statement is split into its parts, and each value goes through a recursive
 * descent parser with one method per precedence level, each handing back the index of a node in a
 * flat array. A node is stored only after its operands, so evaluation is one forward loop without
 * recursion. Malformed text ends in a thrown Failure, not in a partial result.
 */
#include "MacroExpr.h"

#include "Drawing.h"

#include <charconv>
#include <cmath>

namespace plotvek {

namespace {
[[noreturn]] void bad(const std::string &what) { throw Failure(GerberError, "aperture macro: " + what); }
} // namespace

// Keeps references to both the text and the expression being filled, so it must not outlive
// either; parse uses it as a temporary for a single run.
class MacroExprParser {
public:
    MacroExprParser(const std::string &s, MacroExpr &e) : s_(s), e_(e) {}

    void run()
    {
        // The root is the last node stored: "1+2x3" gives the nodes 1, 2, 3, x, + and root index
        // 4.
        e_.root_ = sum();
        // Text left over means the grammar stopped early, as at the bracket in "2)".
        if (p_ != s_.size())
            bad("unexpected '" + std::string(1, s_[p_]) + "'");
    }

private:
    // Returns an index, not a pointer, because growing the vector moves the nodes.
    int node(char op, double v, int var, int l, int r)
    {
        if (e_.nodes_.size() > 100000)
            bad("expression too long");
        e_.nodes_.push_back({op, v, var, l, r});
        return static_cast<int>(e_.nodes_.size() - 1);
    }

    int sum()
    {
        int l = product();
        while (p_ < s_.size() && (s_[p_] == '+' || s_[p_] == '-')) {
            char op = s_[p_++];
            int r = product();
            // Folding the result back into l groups from the left: 8-3-2 becomes (8-3)-2 = 3.
            l = node(op, 0, 0, l, r);
        }
        return l;
    }

    int product()
    {
        int l = unary();
        while (p_ < s_.size() && (s_[p_] == 'x' || s_[p_] == 'X' || s_[p_] == '/')) {
            char op = s_[p_++] == '/' ? '/' : 'x';
            int r = unary();
            l = node(op, 0, 0, l, r);
        }
        return l;
    }

    int unary()
    {
        // Each nested bracket or sign passes through here, so this one counter bounds the
        // recursion of all the parsing methods and with it the stack use.
        if (++depth_ > 200)
            bad("expression nested too deeply");
        int r;
        if (p_ < s_.size() && s_[p_] == '-') {
            ++p_;
            // The operand is parsed while the arguments are evaluated, so it is stored before its
            // negation. The sign binds tighter than x: -2x3 is (-2)x3.
            r = node('u', 0, 0, unary(), -1);
        } else if (p_ < s_.size() && s_[p_] == '+') {
            ++p_;
            r = unary();
        } else {
            r = primary();
        }
        --depth_;
        return r;
    }

    int primary()
    {
        if (p_ >= s_.size())
            bad("missing value");
        char c = s_[p_];
        if (c == '(') {
            ++p_;
            int r = sum();
            if (p_ >= s_.size() || s_[p_] != ')')
                bad("missing ')'");
            ++p_;
            return r;
        }
        if (c == '$') {
            ++p_;
            size_t q = p_;
            while (q < s_.size() && isdigit(static_cast<unsigned char>(s_[q])))
                ++q;
            int v = 0;
            auto [ptr, ec] = std::from_chars(s_.data() + p_, s_.data() + q, v);
            // A bare "$" fails in from_chars, and $0 is refused because eval reads index var - 1.
            if (ec != std::errc() || ptr != s_.data() + q || v <= 0 || v > 10000)
                bad("bad variable");
            p_ = q;
            return node('v', 0, v, -1, -1);
        }
        size_t q = p_;
        // Signs and exponent letters are left out here. "1.2.3" is collected whole and then
        // refused, since from_chars stops at the second point.
        while (q < s_.size() && (isdigit(static_cast<unsigned char>(s_[q])) || s_[q] == '.'))
            ++q;
        double v = 0;
        auto [ptr, ec] = std::from_chars(s_.data() + p_, s_.data() + q, v);
        if (q == p_ || ec != std::errc() || ptr != s_.data() + q)
            bad("bad number");
        p_ = q;
        return node('n', v, 0, -1, -1);
    }

    const std::string &s_;
    MacroExpr &e_;
    size_t p_ = 0;
    int depth_ = 0;
};

MacroExpr MacroExpr::parse(const std::string &text)
{
    MacroExpr e;
    MacroExprParser(text, e).run();
    return e;
}

double MacroExpr::eval(const std::vector<double> &vars) const
{
    // Children always precede their parent, so one pass in order evaluates all.
    std::vector<double> v(nodes_.size());
    for (size_t i = 0; i < nodes_.size(); ++i) {
        const Node &n = nodes_[i];
        switch (n.op) {
        case 'n':
            v[i] = n.value;
            break;
        case 'v':
            v[i] = static_cast<size_t>(n.var) <= vars.size() ? vars[static_cast<size_t>(n.var - 1)] : 0.0;
            break;
        case 'u':
            v[i] = -v[static_cast<size_t>(n.left)];
            break;
        case '+':
            v[i] = v[static_cast<size_t>(n.left)] + v[static_cast<size_t>(n.right)];
            break;
        case '-':
            v[i] = v[static_cast<size_t>(n.left)] - v[static_cast<size_t>(n.right)];
            break;
        case 'x':
            v[i] = v[static_cast<size_t>(n.left)] * v[static_cast<size_t>(n.right)];
            break;
        default: {
            double d = v[static_cast<size_t>(n.right)];
            // A zero divisor yields 0, so no infinity or NaN arises from dividing by zero.
            v[i] = d == 0 ? 0.0 : v[static_cast<size_t>(n.left)] / d;
            break;
        }
        }
    }
    return root_ >= 0 ? v[static_cast<size_t>(root_)] : 0.0;
}

// "$3=$1x2" gives var 3 with one expression; "1,1,$1,0,0" gives code 1 with four.
MacroStatement parseMacroStatement(const std::string &block)
{
    MacroStatement st;
    if (block.empty())
        bad("empty statement");
    if (block[0] == '$') {
        size_t eq = block.find('=');
        if (eq == std::string::npos)
            bad("variable without '='");
        int v = 0;
        auto [ptr, ec] = std::from_chars(block.data() + 1, block.data() + eq, v);
        if (ec != std::errc() || ptr != block.data() + eq || v <= 0 || v > 10000)
            bad("bad variable");
        st.assign = true;
        st.var = v;
        st.args.push_back(MacroExpr::parse(block.substr(eq + 1)));
        return st;
    }
    size_t start = 0;
    bool first = true;
    for (;;) {
        size_t comma = block.find(',', start);
        // A trailing comma leaves an empty last part, which parse refuses as a missing value.
        std::string part = block.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        if (first) {
            auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), st.code);
            if (ec != std::errc() || ptr != part.data() + part.size())
                bad("bad primitive code");
            first = false;
        } else {
            st.args.push_back(MacroExpr::parse(part));
        }
        if (comma == std::string::npos)
            break;
        start = comma + 1;
        if (st.args.size() > 200000)
            bad("too many values");
    }
    return st;
}

} // namespace plotvek
