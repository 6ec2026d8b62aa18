// js_minify.cpp --
//
//     The JavaScript minifier of the packer (kiv_http_minify_js in
//     http_pack.h). It reads the script token by token: words (names,
//     keywords and numbers), punctuation one character at a time, and
//     literals (strings, template literals, regular expressions), which
//     it copies byte for byte. Between two tokens it writes nothing, one
//     blank or one line feed: the least that keeps the two tokens what
//     they were, and every line break that an inserted semicolon or a
//     restricted production ("return", "++", ...) may depend on. Whether
//     a "/" starts a regular expression or is a division is decided by
//     the token before it, as the language decides it (after ")" and "}"
//     by what they closed: the head of an if or a block, or an
//     expression). Whatever the minifier cannot see the end of goes out
//     unminified.

#include <kiv/http/http_pack.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Template substitutions nested deeper than this are given up (the text
// goes out unminified) rather than recursed into.
const int max_nesting = 64;

// Bytes above 126 count as word characters: the minifier keeps
// non-ASCII names whole without decoding them.
bool is_word(int c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$' ||
           c == '\\' || c > 126;
}

bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

bool one_of(int c, const char* set) {
    return c != 0 && std::strchr(set, c) != nullptr;
}

class js_minifier {
public:
    explicit js_minifier(const char* text) : in_(reinterpret_cast<const unsigned char*>(text)) {}

    // Returns: false on an unterminated comment or literal.
    bool run() {
        code(false, 0);
        return !error_;
    }

    const std::string& output() const { return out_; }

private:
    enum class kind { start, word, punct, literal, regex };

    // Returns: the length of the line separator or paragraph separator
    //     (U+2028, U+2029) at `p`, line terminators to the language as a
    //     line feed is; 0 when there is none.
    size_t unicode_line_end(size_t p) const {
        return in_[p] == 0xE2 && in_[p + 1] == 0x80 && (in_[p + 2] == 0xA8 || in_[p + 2] == 0xA9) ? 3 : 0;
    }

    bool line_end_at(size_t p) const { return in_[p] == '\n' || in_[p] == '\r' || unicode_line_end(p) != 0; }

    // Skips the rest of a line, its line end left to be read.
    void skip_line() {
        while (in_[pos_] != 0 && !line_end_at(pos_))
            ++pos_;
    }

    // Skips a block comment. Returns: whether it held a line end (it then
    //     counts as one); sets error_ when it is not closed.
    bool skip_block_comment() {
        bool line = false;
        for (pos_ += 2; in_[pos_] != 0; ++pos_) {
            if (in_[pos_] == '*' && in_[pos_ + 1] == '/') {
                pos_ += 2;
                return line;
            }
            line = line || line_end_at(pos_);
        }
        error_ = true;
        return false;
    }

    // Copies the byte at pos_. Returns: it.
    int copy() {
        int c = in_[pos_++];
        out_.push_back(static_cast<char>(c));
        return c;
    }

    // Copies a backslash's escaped character; a carriage return takes the
    // line feed after it along. Sets error_ at the end of the text.
    void copy_escaped() {
        if (in_[pos_] == 0) {
            error_ = true;
            return;
        }
        if (copy() == '\r' && in_[pos_] == '\n')
            copy();
    }

    // Copies a string literal whose quote is at pos_.
    void copy_string() {
        int quote = copy();
        while (!error_) {
            if (in_[pos_] == 0 || in_[pos_] == '\n' || in_[pos_] == '\r') {
                error_ = true;
                return;
            }
            int c = copy();
            if (c == quote)
                return;
            if (c == '\\')
                copy_escaped();
        }
    }

    // Copies a regular expression literal whose "/" is at pos_; a "/"
    // inside a character class does not end it. Its flags follow as a
    // word.
    void copy_regex() {
        copy();
        bool in_class = false;
        while (!error_) {
            if (in_[pos_] == 0 || line_end_at(pos_)) {
                error_ = true;
                return;
            }
            int c = copy();
            if (c == '\\')
                copy_escaped();
            else if (c == '[')
                in_class = true;
            else if (c == ']')
                in_class = false;
            else if (c == '/' && !in_class)
                return;
        }
    }

    // Copies a template literal whose backtick is at pos_; the code of
    // its substitutions is minified as any code is.
    void copy_template(int nesting) {
        copy();
        while (!error_) {
            if (in_[pos_] == 0) {
                error_ = true;
                return;
            }
            int c = copy();
            if (c == '`')
                return;
            if (c == '\\') {
                copy_escaped();
            } else if (c == '$' && in_[pos_] == '{') {
                copy();
                if (nesting >= max_nesting) {
                    error_ = true;
                    return;
                }
                code(true, nesting + 1);
            }
        }
    }

    // Minifies code up to the end of the text or, for a template
    // substitution, up to and including the "}" that closes it.
    void code(bool substitution, int nesting) {
        kind last = substitution ? kind::punct : kind::start;
        int last_punct = '{';         // the character of the last punctuation
        size_t same_run = 0;          // how many of last_punct stand together ("++" is 2)
        size_t word_start = 0;        // where the last word begins in out_
        bool word_after_dot = false;  // the last word names a property
        std::vector<bool> parens;     // per open "(": whether it holds the head of if/while/for/with
        bool head_closed = false;     // the last ")" closed such a head
        std::vector<bool> braces;     // per "{" open in this code: whether it opens an object literal
        bool object_closed = false;   // the last "}" closed an object literal
        std::vector<int> questions(1, 0);  // per open bracket, and this code's own level: "?" waiting for ":"
        bool statement_colon = false;      // the last ":" ended a case or a label, not an expression's part
        bool blank = false;           // blanks or comments before the next token
        bool line = false;            // a line end among them
        while (!error_) {
            int c = in_[pos_];
            if (c == 0) {
                error_ = substitution;
                return;
            }
            if (line_end_at(pos_)) {
                line = true;
                pos_ += c >= 128 ? 3 : 1;
                continue;
            }
            if (c <= ' ') {
                blank = true;
                ++pos_;
                continue;
            }
            // In a script "<!--" starts a line comment too, and so does
            // "-->" first on a line.
            if ((c == '/' && in_[pos_ + 1] == '/') ||
                (c == '<' && in_[pos_ + 1] == '!' && in_[pos_ + 2] == '-' && in_[pos_ + 3] == '-') ||
                ((line || last == kind::start) && c == '-' && in_[pos_ + 1] == '-' && in_[pos_ + 2] == '>')) {
                skip_line();
                blank = true;
                continue;
            }
            if (c == '/' && in_[pos_ + 1] == '*') {
                if (skip_block_comment())
                    line = true;
                blank = true;
                continue;
            }

            std::string word = last == kind::word ? out_.substr(word_start) : std::string();
            if (last == kind::start) {
                if (is_word(c) || one_of(c, "{[(+-"))
                    out_.push_back('\n');
            } else if (line && ends_statement(last, last_punct) && begins_statement(c, in_[pos_ + 1])) {
                out_.push_back('\n');
            } else if ((blank || line) && ((is_word(c) && (last == kind::word || last == kind::regex)) ||
                                           (c == '.' && last == kind::word && is_digit(word[0])) ||
                                           (last == kind::punct && one_of(c, "+-/") && c == last_punct) ||
                                           (last == kind::punct && last_punct == '<' && c == '!'))) {
                // Keeps apart two words, a regular expression and a word
                // (not its flags), a number and a "." (not its fraction),
                // "+ +" and "- -" (not "++" and "--"), a division and a
                // regular expression (not a comment), and "< !--".
                out_.push_back(' ');
            }
            bool separated = blank || line;
            blank = line = false;

            if (c == '\'' || c == '"') {
                copy_string();
                last = kind::literal;
            } else if (c == '`') {
                copy_template(nesting);
                last = kind::literal;
            } else if (c == '/' &&
                       regex_may_start(last, last_punct, same_run, head_closed, object_closed, word, word_after_dot)) {
                copy_regex();
                last = kind::regex;
            } else if (is_word(c)) {
                word_after_dot = last == kind::punct && last_punct == '.';
                word_start = out_.size();
                while (is_word(in_[pos_]) && unicode_line_end(pos_) == 0)
                    copy();
                last = kind::word;
            } else {
                bool object = c == '{' && opens_object(last, last_punct, statement_colon, word, word_after_dot);
                bool after_question = last == kind::punct && last_punct == '?' && !separated;
                copy();
                same_run = last == kind::punct && last_punct == c && !separated ? same_run + 1 : 1;
                if (c == '(' || c == '[' || c == '{')
                    questions.push_back(0);
                else if ((c == ')' || c == ']' || c == '}') && questions.size() > 1)
                    questions.pop_back();
                if (c == '?') {
                    // "??" and "?." (not before a digit) are no conditional.
                    int next = in_[pos_];
                    if (!after_question && next != '?' && !(next == '.' && !is_digit(in_[pos_ + 1])))
                        ++questions.back();
                } else if (c == ':') {
                    // The ":" of a conditional, or of a property in an object
                    // literal, is in an expression; any other ends a case
                    // or a label.
                    statement_colon = questions.back() == 0 && (braces.empty() || !braces.back());
                    if (questions.back() > 0)
                        --questions.back();
                }
                if (c == '(') {
                    bool head = !word_after_dot && (word == "if" || word == "while" || word == "for" || word == "with");
                    parens.push_back(head);
                } else if (c == ')') {
                    head_closed = !parens.empty() && parens.back();
                    if (!parens.empty())
                        parens.pop_back();
                } else if (c == '{') {
                    braces.push_back(object);
                } else if (c == '}') {
                    if (substitution && braces.empty())
                        return;
                    object_closed = !braces.empty() && braces.back();
                    if (!braces.empty())
                        braces.pop_back();
                }
                last = kind::punct;
                last_punct = c;
            }
        }
    }

    // Returns: whether a line end between a token of kind `last` and the
    //     next may end a statement: after a word, a literal, a regular
    //     expression, ")", "]", "}" or a postfix "++" / "--".
    static bool ends_statement(kind last, int last_punct) {
        return last == kind::word || last == kind::literal || last == kind::regex ||
               (last == kind::punct && one_of(last_punct, ")]}+-"));
    }

    // Returns: whether a token that begins with `c` (followed by `next`)
    //     may begin a statement, so that a line end before it may matter.
    static bool begins_statement(int c, int next) {
        return is_word(c) || one_of(c, "{[(+-'\"`/!~#") || (c == '.' && is_digit(next));
    }

    // Returns: whether a "{" after the given token opens an object
    //     literal rather than a block: where an expression must stand,
    //     after an operator other than "=>", after the ":" of a
    //     conditional or a property, or after a keyword that takes an
    //     expression.
    bool opens_object(kind last, int last_punct, bool statement_colon, const std::string& word,
                      bool word_after_dot) const {
        if (last == kind::word)
            return !word_after_dot && expression_keyword(word);
        if (last != kind::punct)
            return false;
        if (last_punct == '>' && out_.size() >= 2 && out_[out_.size() - 2] == '=')
            return false;  // an arrow function's body
        if (last_punct == ':')
            return !statement_colon;  // not a case's or a labelled block
        return one_of(last_punct, "(,=:[!&|?*%<>~^/+-");
    }

    // Returns: whether `word` is a keyword after which an expression
    //     stands.
    static bool expression_keyword(const std::string& word) {
        for (const char* keyword : {"return", "typeof", "instanceof", "in", "of", "new", "delete", "void", "throw",
                                    "case", "yield", "await"})
            if (word == keyword)
                return true;
        return false;
    }

    // Returns: whether a "/" after the given token starts a regular
    //     expression rather than being a division.
    static bool regex_may_start(kind last, int last_punct, size_t same_run, bool head_closed, bool object_closed,
                                const std::string& word, bool word_after_dot) {
        switch (last) {
        case kind::start:
            return true;
        case kind::word:
            return !word_after_dot && (expression_keyword(word) || word == "do" || word == "else");
        case kind::punct:
            if (last_punct == ')')
                return head_closed;
            if (last_punct == '}')
                return !object_closed;  // a division follows an object literal
            if (last_punct == '+' || last_punct == '-')
                return same_run % 2 == 1;  // after "++" or "--" only a division can stand
            return one_of(last_punct, "(,=:[!&|?{};*%<>~^/");
        default:
            return false;
        }
    }

    const unsigned char* in_;
    size_t pos_ = 0;
    bool error_ = false;
    std::string out_;
};

}  // namespace

char* kiv_http_minify_js(const char* text) {
    if (text == nullptr)
        return nullptr;
    try {
        js_minifier minifier(text);
        return strdup(minifier.run() ? minifier.output().c_str() : text);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
