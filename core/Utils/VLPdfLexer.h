#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <string>

// Splits PDF syntax into tokens as the bytes come. A name or a word (a number, a keyword) ends at
// the byte after it, which is reported with it.
class VLPdfLexer {
public:
    using Byte = unsigned char;
    // Names and numbers longer than this are never the ones a measure reads.
    static constexpr size_t kMaximumTokenBytes = 64;

    static bool isWhiteSpace(Byte c)
    {
        return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\0';
    }

    static bool isDelimiter(Byte c)
    {
        switch (c) {
        case '(':
        case ')':
        case '<':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
        case '/':
        case '%':
            return true;
        default:
            return isWhiteSpace(c);
        }
    }

    // Whether the word is a number to a reader of PDF.
    static bool isNumber(const QByteArray &word)
    {
        return !word.isEmpty() && std::all_of(word.begin(), word.end(), [](char c) {
            return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
        });
    }

    // A number as a reader of PDF takes it (sign, digits, a fraction dropped), bounded; 0 when the word
    // is not a number.
    static qint64 numberOf(const QByteArray &word)
    {
        if (!isNumber(word))
            return 0;
        qsizetype i = 0;
        const bool negative = word[0] == '-';
        if (word[0] == '+' || word[0] == '-')
            ++i;
        qint64 value = 0;
        for (; i < word.size() && word[i] >= '0' && word[i] <= '9'; ++i)
            value = std::min<qint64>(value * 10 + (word[i] - '0'), qint64(1) << 31);
        return negative ? -value : value;
    }

    enum class Kind { Name, Word, String, ArrayOpen, ArrayClose, DictOpen, DictClose, Other };

    // Feeds one byte; calls onToken(kind, endByte) for each token it completes.
    template <typename OnToken> void step(Byte c, OnToken &&onToken)
    {
        switch (m_state) {
        case State::Name:
        case State::Word:
            if (!isDelimiter(c)) {
                if (m_text.size() < kMaximumTokenBytes)
                    m_text.push_back(char(c));
                else
                    m_long = true;
                return;
            }
            m_state = State::Idle;
            onToken(m_kind, c);
            break; // c begins what follows
        case State::Comment:
            if (c == '\r' || c == '\n')
                m_state = State::Idle;
            return;
        case State::Literal:
            if (m_escape)
                m_escape = false;
            else if (c == '\\')
                m_escape = true;
            else if (c == '(')
                ++m_parens;
            else if (c == ')' && --m_parens == 0) {
                m_state = State::Idle;
                onToken(Kind::String, c);
            }
            return;
        case State::Hex:
            if (c == '>') {
                m_state = State::Idle;
                onToken(Kind::String, c);
            }
            return;
        case State::AfterLess:
            if (c == '<') {
                m_state = State::Idle;
                onToken(Kind::DictOpen, c);
            } else if (c == '>') {
                m_state = State::Idle;
                onToken(Kind::String, c);
            } else {
                m_state = State::Hex;
            }
            return;
        case State::AfterGreater:
            m_state = State::Idle;
            if (c == '>') {
                onToken(Kind::DictClose, c);
                return;
            }
            onToken(Kind::Other, c);
            break; // c begins what follows
        case State::Idle:
            break;
        }
        switch (c) {
        case '%':
            m_state = State::Comment;
            return;
        case '/':
            begin(State::Name, Kind::Name);
            return;
        case '(':
            m_state = State::Literal;
            m_parens = 1;
            m_escape = false;
            return;
        case '<':
            m_state = State::AfterLess;
            return;
        case '>':
            m_state = State::AfterGreater;
            return;
        case '[':
            onToken(Kind::ArrayOpen, c);
            return;
        case ']':
            onToken(Kind::ArrayClose, c);
            return;
        case ')':
        case '{':
        case '}':
            onToken(Kind::Other, c);
            return;
        default:
            if (isWhiteSpace(c))
                return;
            begin(State::Word, Kind::Word);
            m_text.push_back(char(c));
            return;
        }
    }

    bool idle() const { return m_state == State::Idle; }

    // The last name (its #xx escapes decoded) or word; empty when it was too long to be one the
    // measure reads.
    QByteArray text() const
    {
        if (m_long)
            return QByteArray();
        if (m_kind == Kind::Word)
            return QByteArray(m_text.data(), qsizetype(m_text.size()));
        QByteArray name;
        for (size_t i = 0; i < m_text.size(); ++i) {
            if (m_text[i] == '#' && i + 2 < m_text.size() && isHex(m_text[i + 1]) && isHex(m_text[i + 2])) {
                name.push_back(char(hexValue(m_text[i + 1]) * 16 + hexValue(m_text[i + 2])));
                i += 2;
            } else {
                name.push_back(m_text[i]);
            }
        }
        return name;
    }

private:
    enum class State { Idle, Name, Word, Comment, Literal, Hex, AfterLess, AfterGreater };

    void begin(State state, Kind kind)
    {
        m_state = state;
        m_kind = kind;
        m_text.clear();
        m_long = false;
    }
    static bool isHex(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    static int hexValue(char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; }

    State m_state = State::Idle;
    Kind m_kind = Kind::Word;
    std::string m_text;
    bool m_long = false;
    int m_parens = 0;
    bool m_escape = false;
};
