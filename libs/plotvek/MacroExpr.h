// Arithmetic of aperture macros: numbers, $n variables, + - x / and parentheses.
#pragma once

#include <string>
#include <vector>

namespace plotvek {

class MacroExpr {
public:
    // Throws Failure(GerberError) on a malformed expression.
    static MacroExpr parse(const std::string &text);
    // $n is vars[n - 1]; a variable never set is 0.
    double eval(const std::vector<double> &vars) const;

private:
    struct Node {
        char op; // 'n' number, 'v' variable, '+', '-', 'x', '/', 'u' (negation)
        double value;
        int var;
        int left, right;
    };
    std::vector<Node> nodes_;
    int root_ = -1;
    friend class MacroExprParser;
};

struct MacroStatement {
    bool assign = false; // $var = args[0]
    int var = 0;
    int code = 0;        // primitive code
    std::vector<MacroExpr> args;
};

// One macro body block without blanks: "1,1,$1,0,0" or "$3=$1x2".
MacroStatement parseMacroStatement(const std::string &block);

} // namespace plotvek
