/*
 * Parses a form description in two passes. The Parser constructor first splits the whole text into
 * tokens, then Run walks those tokens recursively, creating components and writing their published
 * properties as it goes. References to components are not set during the walk; they are queued as
 * fixups and resolved against the root only after the last "end", so they may point forward. Every
 * error, from the tokenizer or from a property setter, leaves as EReadError carrying the source
 * name and the line.
 */
#include "vcl/Reader.h"

#include "vcl/Persistent.h"
#include "vcl/StringList.h"
#include "win/TextConv.h"

#include <cctype>
#include <cstdlib>
#include <utility>

// For a String token, text holds the decoded characters; for the other kinds it holds the
// spelling. Because a braced initializer evaluates left to right, a text joined over several lines
// records the line of its last piece.
struct TReader::Token {
    enum Kind { End, Ident, Integer, Float, String, Symbol };
    Kind kind = End;
    std::string text;
    int line = 0;
};

// A class property of object that waits for the component called name until the whole description
// has been read; line is the line blamed if no such component exists.
struct TReader::Fixup {
    TObject* object = nullptr;
    const TPropInfo* prop = nullptr;
    std::string name;
    int line = 0;
};

class TReader::Parser {
public:
    // Tokenizing eagerly means a bad character anywhere in the text fails before any component is
    // created.
    Parser(TReader& reader, TComponent* root) : m_reader(reader), m_root(root) { Tokenize(); }

    void Run() {
        ReadObject(nullptr);
        // The root's "end" must be the last token; anything after it is an error even if it would
        // parse.
        if (Peek().kind != Token::End)
            Fail(Peek().line, "text after the last \"end\"");
        // Fixups are applied in reading order. The root matches its own name case-insensitively;
        // any other name is passed to the root's FindComponent.
        for (const Fixup& fixup : m_fixups) {
            TComponent* target =
                SameText(m_root->Name(), fixup.name) ? m_root : m_root->FindComponent(fixup.name);
            if (!target)
                Fail(fixup.line, "there is no component " + fixup.name);
            Apply(fixup.line, [&] { SetObjectProp(fixup.object, fixup.prop, target); });
        }
    }

private:
    [[noreturn]] void Fail(int line, const std::string& what) const {
        throw EReadError(m_reader.m_source + "(" + std::to_string(line) + "): " + what);
    }

    // Runs a property write and turns its error into one that names the line.
    template <class F> void Apply(int line, F&& write) const {
        // An EReadError is rethrown unchanged so its line is not prefixed twice. Other
        // std::exception errors get this line; exceptions not derived from std::exception pass
        // through untouched.
        try {
            write();
        } catch (const EReadError&) {
            throw;
        } catch (const std::exception& e) {
            Fail(line, e.what());
        }
    }

    void Tokenize() {
        const std::string& s = m_reader.m_text;
        int line = 1;
        std::size_t i = 0;
        auto identChar = [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
        };
        while (i < s.size()) {
            const char c = s[i];
            // Only '\n' counts lines; a '\r' is skipped as ordinary blank space.
            if (c == '\n') {
                ++line;
                ++i;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++i;
            } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
                while (i < s.size() && s[i] != '\n')
                    ++i;
            } else if (c == '\'' || c == '#') {
                m_tokens.push_back({Token::String, ReadText(s, i, line), line});
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '-' && i + 1 < s.size() &&
                        std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
                // A '-' directly followed by a digit starts a negative number. The first '.' turns
                // the token into a Float, and a second '.' ends it, so "1.2.3" gives Float "1.2"
                // and then fails with "unexpected character '.'".
                Token t{Token::Integer, std::string(1, c), line};
                ++i;
                while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) ||
                                        (s[i] == '.' && t.kind == Token::Integer))) {
                    if (s[i] == '.')
                        t.kind = Token::Float;
                    t.text += s[i++];
                }
                m_tokens.push_back(t);
            } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                // Dots are identifier characters, so "Font.Name" becomes one Ident, which
                // ReadProperty splits later; an identifier cannot start with a digit.
                Token t{Token::Ident, "", line};
                while (i < s.size() && identChar(s[i]))
                    t.text += s[i++];
                m_tokens.push_back(t);
            } else if (std::string("=:[](),+").find(c) != std::string::npos) {
                m_tokens.push_back({Token::Symbol, std::string(1, c), line});
                ++i;
            } else {
                Fail(line, std::string("unexpected character '") + c + "'");
            }
        }
        // The End token carries the last line, so "at the end of the text" errors still name a
        // line.
        m_tokens.push_back({Token::End, "", line});
    }

    // 'quoted'#13#10'pieces' + 'continued' (the + may end a line).
    std::string ReadText(const std::string& s, std::size_t& i, int& line) {
        std::string text;
        for (;;) {
            if (i < s.size() && s[i] == '\'') {
                ++i;
                for (;;) {
                    // Text may not run across a line break; '' inside the quotes yields one quote.
                    if (i >= s.size() || s[i] == '\n')
                        Fail(line, "text without its closing quote");
                    if (s[i] == '\'' && i + 1 < s.size() && s[i + 1] == '\'') {
                        text += '\'';
                        i += 2;
                    } else if (s[i] == '\'') {
                        ++i;
                        break;
                    } else {
                        text += s[i++];
                    }
                }
            } else if (i < s.size() && s[i] == '#') {
                ++i;
                std::string digits;
                while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
                    digits += s[i++];
                // Up to five digits, and a code up to 0xFFFF, added as one UTF-16 unit converted
                // to UTF-8. A sixth digit gives the "must be a number" error.
                if (digits.empty() || digits.size() > 5)
                    Fail(line, "a character code after # must be a number");
                const long code = std::strtol(digits.c_str(), nullptr, 10);
                if (code > 0xFFFF)
                    Fail(line, "character code #" + digits + " is out of range");
                text += Utf16ToUtf8(std::u16string(1, static_cast<char16_t>(code)));
            } else {
                // A + between pieces (blanks and line breaks around it).
                std::size_t j = i;
                // j looks ahead without consuming. i and line move only when the + is followed by
                // another piece; otherwise the text ends before the blanks, and a lone '+' is left
                // for the tokenizer as a Symbol.
                int lines = 0;
                while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j])))
                    lines += s[j++] == '\n' ? 1 : 0;
                if (j < s.size() && s[j] == '+') {
                    ++j;
                    while (j < s.size() && std::isspace(static_cast<unsigned char>(s[j])))
                        lines += s[j++] == '\n' ? 1 : 0;
                    if (j < s.size() && (s[j] == '\'' || s[j] == '#')) {
                        i = j;
                        line += lines;
                        continue;
                    }
                }
                return text;
            }
        }
    }

    const Token& Peek() const { return m_tokens[m_pos]; }
    // Next returns the current token and advances, but never past the final End, so reading at the
    // end keeps returning End. References to tokens stay valid because m_tokens does not change
    // after Tokenize.
    const Token& Next() { return m_tokens[m_pos < m_tokens.size() - 1 ? m_pos++ : m_pos]; }

    const Token& Expect(Token::Kind kind, const std::string& what) {
        const Token& t = Next();
        if (t.kind != kind)
            Fail(t.line, "expected " + what + Found(t));
        return t;
    }

    void ExpectSymbol(const std::string& symbol) {
        const Token& t = Next();
        if (t.kind != Token::Symbol || t.text != symbol)
            Fail(t.line, "expected \"" + symbol + "\"" + Found(t));
    }

    static std::string Found(const Token& t) {
        return t.kind == Token::End ? " at the end of the text" : ", not \"" + t.text + "\"";
    }

    bool IsKeyword(const Token& t, const char* word) const {
        return t.kind == Token::Ident && SameText(t.text, word);
    }

    // Classes given with AddClass are searched before the registered ones and win over a
    // registered class with the same name.
    TClass FindClassNamed(const std::string& name) const {
        for (TClass cls : m_reader.m_classes) {
            if (SameText(cls->ClassName(), name))
                return cls;
        }
        return GetClass(name);
    }

    // "object Name: TClass", properties, nested objects, "end". parent is
    // the enclosing component; nullptr for the root.
    void ReadObject(TComponent* parent) {
        const Token& start = Next();
        if (!IsKeyword(start, "object"))
            Fail(start.line, "expected \"object\"" + Found(start));
        const std::string name = Expect(Token::Ident, "a component name").text;
        ExpectSymbol(":");
        const Token& classToken = Expect(Token::Ident, "a class name");
        TComponent* component = nullptr;
        // The root already exists: the class in the text must match it, and the root takes the
        // description's name.
        if (!parent) {
            component = m_root;
            if (!SameText(m_root->ClassName(), classToken.text))
                Fail(classToken.line, "the description is of " + classToken.text + ", not of " +
                                          m_root->ClassName());
            Apply(start.line, [&] { m_root->SetName(name); });
        } else {
            TClass cls = FindClassNamed(classToken.text);
            if (!cls)
                Fail(classToken.line, "class " + classToken.text + " not found");
            if (!cls->NewOwned || !cls->InheritsFrom(TComponent::StaticClass()))
                Fail(classToken.line, "class " + classToken.text + " is not a component");
            // A child is created with the root as owner. It is listed in m_created before naming,
            // so a failing SetName still leaves it recorded.
            component = static_cast<TComponent*>(cls->NewOwned(m_root));
            m_reader.m_created.push_back(component);
            Apply(start.line, [&] {
                component->SetName(name);
                component->SetParentComponent(parent);
                // A child is stored into the root's published object property of the same name
                // only when that property has a setter.
                const TPropInfo* field = m_root->ClassType()->FindProperty(name);
                if (field && field->Kind == tkClass && field->SetObj)
                    SetObjectProp(m_root, field, component);
            });
        }
        // The body is any mix of properties and nested objects until "end"; nested objects get
        // this component as parent.
        for (;;) {
            const Token& t = Peek();
            if (IsKeyword(t, "end")) {
                Next();
                return;
            }
            if (IsKeyword(t, "object")) {
                ReadObject(component);
                continue;
            }
            if (t.kind != Token::Ident)
                Fail(t.line, "expected a property, \"object\" or \"end\"" + Found(t));
            ReadProperty(component);
        }
    }

    void ReadProperty(TObject* object) {
        const Token& nameToken = Next();
        ExpectSymbol("=");
        // Font.Style: every part before the last names an object property.
        std::string path = nameToken.text;
        TObject* target = object;
        // Each dotted part must be a class property with a getter holding an object. For
        // "Font.Style", Font is read from the target and Style is then looked up on the font
        // object.
        for (std::size_t dot = path.find('.'); dot != std::string::npos; dot = path.find('.')) {
            const std::string part = path.substr(0, dot);
            const TPropInfo* prop = target->ClassType()->FindProperty(part);
            if (!prop || prop->Kind != tkClass || !prop->GetObj)
                Fail(nameToken.line, "property " + part + " of " + target->ClassName() +
                                         " does not exist or holds no object");
            TObject* sub = GetObjectProp(target, prop);
            if (!sub)
                Fail(nameToken.line,
                     "property " + part + " of " + target->ClassName() + " holds no object");
            target = sub;
            path = path.substr(dot + 1);
        }
        // A last part "Strings" on a TStrings, as in Lines.Strings, uses the list syntax instead
        // of a published property.
        if (auto* strings = dynamic_cast<TStrings*>(target); strings && SameText(path, "Strings")) {
            ReadStrings(strings);
            return;
        }
        const TPropInfo* prop = target->ClassType()->FindProperty(path);
        if (!prop)
            Fail(nameToken.line,
                 "property " + path + " of " + target->ClassName() + " does not exist");
        ReadValue(target, prop);
    }

    void ReadStrings(TStrings* strings) {
        // The line of "(" is recorded. All texts are collected before the list is touched, so a
        // syntax error leaves the list as it was.
        const int line = Peek().line;
        ExpectSymbol("(");
        std::vector<std::string> lines;
        while (Peek().kind == Token::String)
            lines.push_back(Next().text);
        ExpectSymbol(")");
        Apply(line, [&] {
            strings->BeginUpdate();
            strings->Clear();
            for (const std::string& s : lines)
                strings->Add(s);
            strings->EndUpdate();
        });
    }

    std::int64_t IdentValue(const TPropInfo* prop, const Token& t) const {
        std::int64_t value = 0;
        // True and False are accepted only for Boolean properties; any other identifier goes
        // through the property's own name table.
        if (prop->IsBoolean && (SameText(t.text, "True") || SameText(t.text, "False")))
            return SameText(t.text, "True") ? 1 : 0;
        if (prop->IdentToValue(t.text, value))
            return value;
        Fail(t.line, "\"" + t.text + "\" is no value of the property " + prop->Name);
    }

    std::int64_t IntegerValue(const Token& t) const {
        std::int64_t value = 0;
        if (!TryStrToInt64(t.text, value))
            Fail(t.line, "\"" + t.text + "\" is no whole number");
        return value;
    }

    void ReadValue(TObject* target, const TPropInfo* prop) {
        // The first token of the value decides its form; the property's kind decides which forms
        // are allowed.
        const Token& t = Next();
        const int line = t.line;
        auto wrong = [&]() { Fail(line, "wrong kind of value for the property " + prop->Name); };
        switch (prop->Kind) {
        case tkInteger:
        case tkInt64:
        case tkChar:
        case tkWChar:
        case tkEnumeration: {
            std::int64_t value = 0;
            if (t.kind == Token::Integer)
                value = IntegerValue(t);
            else if (t.kind == Token::Ident)
                value = IdentValue(prop, t);
            else
                wrong();
            // Only enumerations are range-checked here; other ordinal kinds leave range checks to
            // the setter.
            if (prop->Kind == tkEnumeration && (value < prop->MinValue || value > prop->MaxValue))
                Fail(line, "value " + std::to_string(value) + " is out of range for " + prop->Name);
            Apply(line, [&] { SetOrdProp(target, prop, value); });
            return;
        }
        case tkSet: {
            if (t.kind != Token::Symbol || t.text != "[")
                wrong();
            std::int64_t mask = 0;
            // An empty [] stores mask 0.
            if (Peek().kind == Token::Symbol && Peek().text == "]") {
                Next();
            } else {
                for (;;) {
                    const Token& element = Expect(Token::Ident, "a set element");
                    // Each element's value is a bit position: elements with values 0 and 2 give
                    // mask 5.
                    const std::int64_t bit = IdentValue(prop, element);
                    mask |= std::int64_t{1} << bit;
                    const Token& sep = Next();
                    if (sep.kind == Token::Symbol && sep.text == "]")
                        break;
                    if (sep.kind != Token::Symbol || sep.text != ",")
                        Fail(sep.line, "expected \",\" or \"]\"" + Found(sep));
                }
            }
            Apply(line, [&] { SetOrdProp(target, prop, mask); });
            return;
        }
        case tkString:
            if (t.kind != Token::String)
                wrong();
            Apply(line, [&] { SetStrProp(target, prop, t.text); });
            return;
        case tkWString:
            if (t.kind != Token::String)
                wrong();
            Apply(line, [&] { SetWideStrProp(target, prop, Utf8ToUtf16(t.text)); });
            return;
        // Integer tokens are accepted too. Parsing uses the invariant settings, so the '.' written
        // by the tokenizer is read the same under any locale.
        case tkFloat: {
            double value = 0;
            if ((t.kind != Token::Integer && t.kind != Token::Float) ||
                !TryStrToFloat(t.text, value, InvariantFormatSettings()))
                wrong();
            Apply(line, [&] { SetFloatProp(target, prop, value); });
            return;
        }
        case tkClass:
            if (t.kind != Token::Ident)
                wrong();
            // A read-only property is rejected now, so the error names this line rather than the
            // line of a later fixup.
            if (!prop->SetObj)
                Fail(line, "property " + prop->Name + " is read-only");
            // The component is looked up later, in Run, because it may be declared further down.
            m_fixups.push_back({target, prop, t.text, line});
            return;
        case tkMethod: {
            if (t.kind != Token::Ident)
                wrong();
            // Unlike components, handlers are looked up on the root immediately, so they must
            // exist when the line is read.
            std::any handler = MethodAddress(m_root, t.text);
            if (!handler.has_value())
                Fail(line, m_root->ClassName() + " has no published method " + t.text);
            Apply(line, [&] { SetMethodProp(target, prop, handler); });
            return;
        }
        default:
            Fail(line, "property " + prop->Name + " cannot be read from a description");
        }
    }

    // The reader supplies the text, the source name, the extra classes and the list of created
    // components.
    TReader& m_reader;
    TComponent* m_root;
    std::vector<Token> m_tokens;
    // Index of the next token in m_tokens.
    std::size_t m_pos = 0;
    std::vector<Fixup> m_fixups;
};

// Nothing is parsed until ReadRootComponent is called.
TReader::TReader(std::string text, std::string sourceName)
    : m_text(std::move(text)), m_source(std::move(sourceName)) {}

TReader::~TReader() = default;

// Duplicates are not checked; the first matching entry wins.
void TReader::AddClass(TClass cls) {
    m_classes.push_back(cls);
}

// Each call builds a fresh Parser over the same text; m_created is never cleared, so it
// accumulates over calls.
void TReader::ReadRootComponent(TComponent* root) {
    Parser parser(*this, root);
    parser.Run();
}
